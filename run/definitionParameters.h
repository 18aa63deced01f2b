#pragma once

#include "model/pathStyle.h"
#include "model/replacingParameter.h"
#include "model/result.h"
#include "run/frontEnd.h"
#include "run/runRequest.h"
#include "settings/applicationFolder.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::run {

/// A definition's parameters: loaded into a table when it is chosen and
/// substituted into its instruction text at each run. Each problem with them
/// is told once as a notice until the next fresh start.
class definitionParameters {
public:
    /// Told why a definition file could not be read; outsideRun is the
    /// notice it makes when no run is under way.
    using readFailure = std::function<void(const std::string& error, noticeKind outsideRun)>;

    definitionParameters(settings::applicationFolder& folder, frontEnd& face, model::PathStyle style,
                         readFailure unreadable);

    /// The name of a definition file as the profile readers take it.
    std::string fileOf(std::string_view definitionName) const;
    /// true when the definition's text was read; else hands the reason to the read failure.
    bool read(const model::result<std::string>& text, noticeKind outsideRun) const;

    /// Problems told before are told again from now on.
    void startAfresh() { noticesGiven.clear(); }
    /// Tells each problem as a notice, once since the last fresh start.
    void tell(const std::vector<model::parameterProblem>& problems, std::string_view definitionName);

    /// Loads the "parameters" section of a definition into table, made new
    /// first; an unreadable section leaves it empty.
    void load(std::string_view definitionName, model::replacingParameter& table);

    enum class substitution {
        done,
        tooLong,       // a value or the text grew past its bound
        folderEmptied, // an empty value leaves an instruction folder as the root or nothing
    };
    /// Takes over the request's edit into table, expands its values in place
    /// and substitutes them into the instruction text, telling what it found.
    /// Unless done, text is not the definition as written and must not run.
    substitution substitute(std::string& text, const runRequest& request, model::replacingParameter& table);

private:
    void takeOverEdit(const runRequest& request, model::replacingParameter& table,
                      std::vector<model::parameterProblem>& problems);

    settings::applicationFolder& appFolder;
    frontEnd& face;
    model::PathStyle pathStyle;
    readFailure unreadable;
    std::vector<std::string> noticesGiven;
};

} // namespace quorba::run
