#pragma once

#include "check/finding.h"
#include "check/profileDocument.h"
#include "model/replacingParameter.h"
#include "model/result.h"
#include "model/trackedText.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorba::check {

/// The parameter table of a definition as a run prepares it, and where each
/// entry was written.
class parameterCheck {
public:
    /// Reads sectionText (the "parameters" section as the run reads it) into
    /// the table, with findings for its lines; section gives their places.
    parameterCheck(std::string_view sectionText, const settings::profileSection* section,
                   const profileDocument& document, std::vector<finding>& findings);

    /// Stores a value for the parameter named name (case ignored), as an
    /// edit of the parameter field would (copied only when it differs);
    /// false when there is none.
    bool setValue(std::string_view name, std::string_view value);

    /// Expands every value in turn against the table, as a run does before
    /// it substitutes the instruction text.
    /// False when a value grew past the bound (reported as an error).
    bool expandValues();

    /// Substitutes the table into text as the run does, with each byte
    /// traced back. Values that hold their own key are reported. Fails when
    /// the text grew past the bound, with the error it reports.
    model::result<model::trackedText> substitute(std::string text);
    /// The same for the joined lines of a section (nullptr: none), one line
    /// at a time: no key or value holds a line's end, so this is the text the
    /// run substitutes whole, without a second copy of a large one. With
    /// lastUse the values are freed (forgetValues) once the last line that
    /// holds a key is substituted, before it joins the text.
    model::result<model::trackedText> substituteLines(const settings::profileSection* lines, bool lastUse = false);

    /// Frees the values, keeping the keys: checkLeftovers needs no more.
    void forgetValues();

    /// Warnings for every "$(" name ")" left in the substituted text.
    void checkLeftovers(const model::trackedText& substituted, const std::function<filePlace(std::size_t)>& placeOf);

    const model::replacingParameter& table() const { return parameters; }

private:
    model::replacingParameter parameters;
    const settings::profileSection* section;
    const profileDocument& document;
    std::vector<finding>& findings;
    std::vector<std::size_t> entryLines; // section line of each table entry
    std::set<std::string> reportedOwnKeys;

    filePlace linePlace(std::size_t lineIndex) const;
    filePlace entryPlace(std::string_view key) const;
    void reportProblems(const std::vector<model::parameterProblem>& problems);
};

} // namespace quorba::check
