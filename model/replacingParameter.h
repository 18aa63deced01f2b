#pragma once

#include "model/trackedText.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::model {

/// Something wrong with a parameter line, found by analyze or replace.
struct parameterProblem {
    enum class kind {
        missingEquals,
        duplicateName,
        holdsOwnKey,
        positionOutOfRange,
        tooLong // line: the key of the parameter being expanded, or the key put in
    };
    kind what;
    std::size_t lineNumber;       // 1-based line of the section (0 when not from a line;
                                  // for positionOutOfRange the position asked for)
    std::string line;             // the offending line, or the key
    std::string earlierName = {}; // duplicateName: the name as first written;
                                  // tooLong in a value: the key put in when it grew too long
};

/// Parameters may make no text longer by more than this: a few lines could
/// otherwise ask for terabytes ($(p0) = $(p1)$(p1), $(p1) = $(p2)$(p2), ...).
inline constexpr std::size_t maxExpandedSize = std::size_t{64} << 20;

/// The parameter table of one definition: "$(name)" keys and their values.
class replacingParameter {
public:
    std::vector<std::string> parameterKeys;
    std::vector<std::string> parameterWords;

    /// Appends one key and one value per line of the section text (lines each
    /// ended by a NUL, up to the first empty line). Nothing is trimmed. A line
    /// without "=" or whose name equals an earlier one (case ignored) is
    /// refused whole, so the two lists stay in step; each refusal is added to
    /// *problems when given.
    void analyze(std::string_view strParameters, std::vector<parameterProblem>* problems = nullptr);

    /// Replaces every key in strDst by its value, key by key in list order.
    /// A value that holds its own key is replaced in one pass and reported
    /// (once per key and call, only when strDst held that key). False, with
    /// a tooLong problem, when putting a key in would make the text longer
    /// by more than maxExpandedSize: the keys from that one on stay unreplaced.
    bool replace(std::string& strDst, std::vector<parameterProblem>* problems = nullptr) const;
    /// The same with a smaller bound: what is left of it when a text is
    /// replaced in parts.
    bool replace(trackedText& text, std::vector<parameterProblem>* problems, std::size_t room) const;
    /// The same replacement on a text that traces its bytes: the bytes of
    /// the value at position i are numbered i (1-based).
    bool replace(trackedText& text, std::vector<parameterProblem>* problems = nullptr) const;

    /// Makes text the value at 1-based position n. Returns false (and changes
    /// nothing) when n is outside 1..number of values.
    bool storeParameterWord(std::size_t n, std::string text);

    /// 1-based position of the parameter whose key is "$(" name ")", the name
    /// compared without regard to case; 0 when there is none.
    std::size_t findParameter(std::string_view name) const;

    /// Stores text as the value of the parameter of that name (case ignored),
    /// as an edit of its value would. Returns false (and changes nothing)
    /// when there is none.
    bool setParameter(std::string_view name, std::string text);

    /// Expands each value in turn against the table as it stands, so value i
    /// already sees values 1 to i - 1 expanded, as a run does before it
    /// substitutes its texts. False, with a tooLong problem naming the value,
    /// when a value would grow by more than maxExpandedSize: that value and the ones
    /// after it stay as they were.
    bool expandValues(std::vector<parameterProblem>* problems = nullptr);

private:
    template <class Text>
    bool replaceKeys(Text& text, std::vector<parameterProblem>* problems, std::size_t room) const;
};

/// A short message for a problem, naming the definition and the line.
std::string describe(const parameterProblem& problem, std::string_view definitionName);

} // namespace quorba::model
