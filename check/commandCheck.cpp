/*
 * Finds commands and targets that would do something other than their text suggests, and words a
 * message for each, where possible with a corrected form. commandPitfalls splits the command into
 * words once and gives them to separate checks: for operators that no shell reads, for file names
 * that cmd.exe reads, and for file names inside a shell's script. targetPitfall works on its own,
 * comparing the name a target yields with the one probably meant, using a sample name made from
 * the file pattern. Positions in the findings are byte offsets into the command as written, not
 * into its words. The functions share constant tables but no changing state.
 */
#include "check/commandCheck.h"

#include "check/finding.h"
#include "model/textHelpers.h"
#include "platform/system.h"
#include "platform/windowsCommandLine.h"

#include <algorithm>
#include <array>

namespace quorba::check {

namespace {

// Longest first, so that "$/@." is not read as "$/@" and a dot.
constexpr std::array<std::string_view, 6> filePlaceholders = {"$/@.", "$@/", "$/@", "$.@", "$@.", "$@"};

// Compared with whole blank-separated pieces, so ">" counts but ">out" and "2>&1" do not.
constexpr std::array<std::string_view, 8> shellOperators = {">", ">>", "<", "|", "||", "&&", "2>", "&"};

// Endings that programs add to a whole file name rather than put in place
// of its extension: compressors, signatures, copies.
constexpr std::array<std::string_view, 16> appendedEndings = {"gz", "bz2", "xz",  "zst", "lz",  "lz4", "lzma", "lzo",
                                                              "br", "z",   "gpg", "pgp", "asc", "sig", "bak",  "orig"};

// Marks the pieces looked at when the command is split; no command holds it.
constexpr char marker = '\x01';

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Gives the length of the placeholder that starts at this byte, or 0 if none does. The first entry
// that fits wins, so "$@/x" gives 3 and "$@x" gives 2.
std::size_t placeholderAt(std::string_view text, std::size_t at) {
    for (const std::string_view placeholder : filePlaceholders) {
        if (text.substr(at).starts_with(placeholder)) {
            return placeholder.size();
        }
    }
    return 0;
}

// Reduces the first word to a name the lists below can hold: the folder goes, letters become small
// and ".exe" is dropped. With a backslash as the style's separator, "C:\Tools\CMD.EXE" gives
// "cmd".
std::string programName(std::string_view word, model::PathStyle style) {
    const std::size_t cut = word.find_last_of(std::string{'/', style.separator});
    std::string name(word.substr(cut == std::string_view::npos ? 0 : cut + 1));
    std::transform(name.begin(), name.end(), name.begin(), model::asciiLower);
    if (name.ends_with(".exe")) {
        name.resize(name.size() - 4);
    }
    return name;
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Expects a name from programName; a path or capitals would not be found.
bool isShell(std::string_view name) {
    return isOneOf(name, {"sh", "bash", "dash", "zsh", "ksh", "ash", "mksh", "yash", "posh"});
}

// Interpreters that take the rest of their command line as one text and
// read operators in it themselves.
bool rereadsItsLine(std::string_view name) { return isOneOf(name, {"cmd", "powershell", "pwsh"}); }

// The position of the script in "sh [options] -c SCRIPT [NAME [ARGUMENTS]]".
std::optional<std::size_t> scriptWord(const std::vector<std::string>& words) {
    // "-c" only announces a script; the script itself is the first word after the options. For
    // bash -o pipefail -ec ls, word 1 skips word 2, word 3 sets this flag and word 4 is the
    // answer.
    bool takesScript = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // "--" ends the options, so the next word is the script even if it begins with a dash.
        if (word == "--") {
            return takesScript && i + 1 < words.size() ? std::optional<std::size_t>(i + 1) : std::nullopt;
        }
        // The first word that is no option. Without a "-c" before it, it names a script file or is
        // absent as a script text, so there is nothing to look into.
        if (word.size() < 2 || (word[0] != '-' && word[0] != '+')) {
            return takesScript ? std::optional<std::size_t>(i) : std::nullopt;
        }
        if (word[1] == '-') {
            continue; // a long option such as --norc
        }
        // Unless the argument is skipped, "pipefail" in "-o pipefail" would pass for the first
        // word after the options and end the search too early.
        if (word == "-o" || word == "+o" || word == "-O" || word == "+O") {
            ++i; // its argument
            continue;
        }
        // Options can be written together, so "-ec" counts as well. "+c" does not, and long
        // options were skipped above, or the c in "--norc" would count.
        takesScript = takesScript || (word[0] == '-' && word.find('c') != std::string::npos);
    }
    return std::nullopt;
}

// A single quote cannot stand inside single quotes, so each one closes the text, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string singleQuoted(std::string_view text) {
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

// A shell text with each file placeholder turned into a positional
// parameter, numbered from first onwards, quoted for where it stands.
struct shellArguments {
    std::string script;
    // Each different placeholder stands here once; the one at index 0 has the number first.
    std::vector<std::string> placeholders; // the argument for each number
};

// Copies the script while tracking its quotes, and puts a quoted parameter where a placeholder
// stood, so that the shell takes the file's name as data. With first = 1, cp '$@' /b/$@ becomes cp
// "$1" /b/"$1", with "$@" as the one argument.
shellArguments withArguments(std::string_view script, std::size_t first) {
    shellArguments result;
    bool inSingle = false;
    bool inDouble = false;
    for (std::size_t i = 0; i < script.size();) {
        const char c = script[i];
        // An escaped character is copied with its backslash, so an escaped quote does not switch
        // the state and an escaped "$" starts no placeholder. Inside single quotes a backslash is
        // an ordinary character to the shell.
        if (c == '\\' && !inSingle && i + 1 < script.size()) {
            result.script.append(script.substr(i, 2));
            i += 2;
            continue;
        }
        // A quote counts only outside quotes of the other kind: the apostrophe in "it's $@" leaves
        // the text in double quotes.
        inSingle = c == '\'' && !inDouble ? !inSingle : inSingle;
        inDouble = c == '"' && !inSingle ? !inDouble : inDouble;
        const std::size_t length = c == '$' ? placeholderAt(script, i) : 0;
        if (length == 0) {
            result.script += c;
            ++i;
            continue;
        }
        const std::string placeholder(script.substr(i, length));
        // A placeholder seen before keeps its number. A new one goes to the end, and insert
        // returns its position, so the number below can be computed from known in both cases.
        auto known = std::find(result.placeholders.begin(), result.placeholders.end(), placeholder);
        if (known == result.placeholders.end()) {
            known = result.placeholders.insert(known, placeholder);
        }
        const std::string parameter =
            "$" + std::to_string(first + static_cast<std::size_t>(known - result.placeholders.begin()));
        i += length;
        // The opening quote is already in the result, so it is changed to a double quote and the
        // closing one is skipped. The general form below would leave empty quotes on both sides.
        if (inSingle && result.script.ends_with('\'') && i < script.size() && script[i] == '\'') {
            // '$@' as a whole becomes "$1".
            result.script.back() = '"';
            result.script += parameter + "\"";
            inSingle = false;
            ++i;
            continue;
        }
        // Inside double quotes the parameter can stand as it is. Inside single quotes the shell
        // would not expand it, so they are closed around it and opened again: 'a $@' becomes 'a
        // '"$1"''. Outside quotes it gets its own, or a blank in the name would split it.
        result.script += inDouble ? parameter : inSingle ? "'\"" + parameter + "\"'" : "\"" + parameter + "\"";
    }
    return result;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

std::optional<commandPitfall> placeholderInScript(std::string_view command, const std::vector<std::string>& words,
                                                  std::size_t script) {
    // Arguments already given after the script keep their numbers ($0 first).
    const std::size_t given = words.size() - script - 1;
    // With two arguments after the script these are $0 and $1, so the first placeholder becomes
    // $2. With none, $0 is filled in below and numbering starts at 1.
    const shellArguments form = withArguments(words[script], given == 0 ? 1 : given);
    if (form.placeholders.empty()) {
        return std::nullopt;
    }
    // The suggested command keeps the shell and its options, then takes the rewritten script, the
    // arguments already given and last the placeholders, in the order of their numbers.
    std::vector<std::string> safe(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(script));
    safe.push_back(singleQuoted(form.script));
    for (std::size_t i = script + 1; i < words.size(); ++i) {
        safe.push_back(words[i]);
    }
    if (given == 0) {
        // The shell takes the first argument after the script as $0. Without this word the file's
        // name would land there and "$1" would be empty.
        safe.emplace_back("sh");
    }
    safe.insert(safe.end(), form.placeholders.begin(), form.placeholders.end());
    // The placeholder was found in a split word, so its text is looked up again in the whole
    // command; the position is 0 if it is not there in that form.
    std::size_t at = command.find(form.placeholders.front());
    return commandPitfall{at == std::string_view::npos ? 0 : at,
                          "file placeholder " + quoted(form.placeholders.front()) + " inside the script of " +
                              quoted(words.front() + " -c") +
                              ": the shell reads the characters of the file's name, so a name holding \"'\", \";\" "
                              "or \"$(\" runs as commands; pass the name as an argument: " +
                              joined(safe)};
}

// A file placeholder in a command that cmd.exe reads: names are escaped for
// it, but some cannot be, and a batch file or a second reading of the line
// may read the name itself.
std::optional<commandPitfall> placeholderForCmd(std::string_view command, const std::vector<std::string>& words) {
    if (!platform::readByCmd(words)) {
        return std::nullopt;
    }
    std::size_t at = std::string_view::npos;
    for (const std::string_view placeholder : {"$@", "$/@", "$.@"}) {
        // The search starts past the length of the program's name, so that a placeholder in the
        // name itself is passed over. npos is the largest value, so min keeps the earliest hit and
        // ignores misses.
        at = std::min(at, command.find(placeholder, words.front().size()));
    }
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // "$@" has two characters, the other two forms have three.
    const std::string_view placeholder = command.substr(at, command[at + 1] == '@' ? 2 : 3);
    const std::string subject = "file placeholder " + quoted(placeholder);
    // Comes before the general message, because a batch file gets the name as a parameter and
    // needs different advice.
    if (platform::runsBatchFile(words)) {
        return commandPitfall{at, subject + " in a command of the batch file " + quoted(words.front()) +
                                      ": the name reaches it quoted in %1; where the batch file uses %~1 without "
                                      "quotes, or passes the name to call, it runs what the name holds"};
    }
    std::string why = subject + " in a command that " + quoted(words.front()) +
                      " reads itself: cmd.exe gets the name escaped";
    if (!platform::cmdDelayedExpansionOff(words)) {
        why += ", but a name holding \"!\" fails with \"cannot pass NAME safely to cmd.exe\" unless /v:off "
               "stands before /c";
    }
    return commandPitfall{at, why + "; call or a second cmd in the command would read the name again"};
}

// The blank-separated pieces of command that are shell operators, and
// which of them the split leaves as words of their own (unquoted).
std::optional<std::size_t> bareOperator(std::string_view command) {
    // A marker already in the command would upset the count that leads from a word back to its
    // piece.
    if (command.find(marker) != std::string_view::npos) {
        return std::nullopt;
    }
    // Offsets of the operators in the order of the text; each has one marker in marked, so the
    // n-th marker belongs to pieces[n].
    std::vector<std::size_t> pieces;
    std::string marked;
    for (std::size_t at = 0; at < command.size();) {
        const std::size_t end = std::min(command.find_first_of(" \t", at), command.size());
        const std::string_view piece = command.substr(at, end - at);
        if (std::find(shellOperators.begin(), shellOperators.end(), piece) != shellOperators.end()) {
            pieces.push_back(at);
            marked += marker;
        }
        marked.append(piece);
        if (end < command.size()) {
            marked += command[end];
        }
        at = end + 1;
    }
    // Counts the markers in the words already passed. In echo "a > b" > c the pieces are at 8 and
    // 13; the quoted word holds the first marker and raises this to 1, so the bare ">" gives
    // pieces[1] = 13.
    std::size_t seen = 0;
    for (const std::string& word : platform::splitCommandLine(marked)) {
        if (word.size() > 1 && word[0] == marker &&
            std::find(shellOperators.begin(), shellOperators.end(), std::string_view(word).substr(1)) !=
                shellOperators.end()) {
            return pieces[seen];
        }
        seen += static_cast<std::size_t>(std::count(word.begin(), word.end(), marker));
    }
    return std::nullopt;
}

std::optional<commandPitfall> operatorAsArgument(std::string_view command, const std::vector<std::string>& words,
                                                 model::PathStyle style) {
    const std::optional<std::size_t> at = bareOperator(command);
    // cmd and PowerShell read the operators in their line themselves, so there the operator works
    // as written.
    if (!at || rereadsItsLine(programName(words.front(), style))) {
        return std::nullopt;
    }
    // For an operator at the end of the command the search gives npos; the length is then far too
    // large and substr stops at the end.
    const std::string_view word = command.substr(*at, command.find_first_of(" \t", *at) - *at);
    std::string message = quoted(word) + " in the command " + quoted(excerpt(command)) + " reaches " +
                          quoted(words.front()) + " as an argument: no shell reads a command line";
    // A command that already starts a shell only has its operator in the wrong place, so wrapping
    // it in a second shell would be poor advice.
    if (isShell(programName(words.front(), style))) {
        message += "; write it inside the script";
    } else {
        // The whole command becomes the script. For cat $@ > $@.txt the longest placeholder is
        // taken each time, so the script is cat "$1" > "$2"txt, and the arguments after it are sh,
        // "$@" and "$@."
        const shellArguments form = withArguments(command, 1);
        std::vector<std::string> safe = {"sh", "-c", singleQuoted(form.script)};
        if (!form.placeholders.empty()) {
            safe.emplace_back("sh");
        }
        safe.insert(safe.end(), form.placeholders.begin(), form.placeholders.end());
        message += ", so write " + joined(safe) + " for a shell to read it";
    }
    return commandPitfall{*at, message};
}

// The name the pattern's simplest match has, such as page.html for *.html;
// nullopt when the pattern has a class or a wildcard after its first dot.
std::optional<std::string> sampleName(std::string_view pattern) {
    // A wildcard after the first dot means the extension differs from name to name, so no single
    // sample can stand for all. "img_#?.png" gives "img_1x.png"; "*" gives "page", without a dot,
    // which the caller has to check.
    const std::size_t dot = pattern.find('.');
    if (pattern.find('[') != std::string_view::npos ||
        (dot != std::string_view::npos && pattern.find_first_of("*?#", dot) != std::string_view::npos)) {
        return std::nullopt;
    }
    std::string name;
    for (const char c : pattern) {
        name += c == '*'   ? std::string("page")
                : c == '?' ? std::string("x")
                : c == '#' ? std::string("1")
                           : std::string(1, c);
    }
    return name;
}

// A name the pattern takes that holds a dot, and more where the pattern allows
// it, such as page.tar.x for *.tar.*; nullopt for a class or a name without a dot.
std::optional<std::string> dottedName(std::string_view pattern) {
    if (pattern.find('[') != std::string_view::npos) {
        return std::nullopt;
    }
    const bool dotWritten = pattern.find('.') != std::string_view::npos;
    std::string name;
    bool firstStar = true;
    for (const char c : pattern) {
        if (c == '*') {
            // A pattern without a dot can still take names with one, so its first star stands for
            // "page.x": "*_*" gives "page.x_x". Later stars add only "x".
            name += firstStar ? (dotWritten ? "page" : "page.x") : "x";
            firstStar = false;
        } else {
            name += c == '?' ? 'x' : c == '#' ? '1' : c;
        }
    }
    return name.find('.') != std::string::npos ? std::optional<std::string>(name) : std::nullopt;
}

// The "$@." pitfall where no text after the placeholder fits every name:
// the endings after the first dot differ from name to name.
std::optional<std::string> unfixableTarget(std::string_view target, std::string_view placeholder, std::size_t at,
                                           std::string_view ending, std::string_view filePattern) {
    const std::optional<std::string> sample = dottedName(filePattern);
    if (!sample) {
        return std::nullopt;
    }
    // dottedName returns only names that hold a dot, so this position exists.
    const std::size_t dot = sample->find('.');
    const std::string meant = *sample + "." + std::string(ending);
    const std::string afterDot = sample->substr(dot + 1);
    const std::size_t patternDot = filePattern.find('.');
    // Builds an example of a narrower expression from the sample. For the pattern "*.*" and the
    // target "$@.gz" the sample is "page.x", so the advice is the pattern "*.x" with the target
    // "$@.x.gz".
    const std::string onePattern =
        std::string(filePattern.substr(0, patternDot == std::string_view::npos ? filePattern.size() : patternDot)) +
        "." + afterDot;
    const std::string oneTarget =
        std::string(target.substr(0, at + placeholder.size())) + afterDot + "." + std::string(ending);
    return "target " + quoted(target) + ": " + quoted(placeholder) + " is the name up to its first \".\", so for " +
           quoted(*sample) + " (a name " + quoted(filePattern) + " takes) it names " +
           quoted(sample->substr(0, dot + 1) + std::string(ending)) + ", not " + quoted(meant) +
           ", and the file is selected again at every run; no placeholder stands for a whole name followed by "
           "\".\", so this has no fix in the target: give each ending an expression of its own (for " +
           quoted(onePattern) + ": " + quoted(oneTarget) + ")";
}

} // namespace

// Returns the findings in the order of the checks, at most one from each, and an empty list if
// nothing was found.
std::vector<commandPitfall> commandPitfalls(std::string_view command, model::PathStyle style) {
    std::vector<commandPitfall> found;
    const std::vector<std::string> words = platform::splitCommandLine(std::string(command));
    // The checks below read the first word without a test, so a command without words has to stop
    // here.
    if (words.empty()) {
        return found;
    }
    if (auto pitfall = operatorAsArgument(command, words, style)) {
        found.push_back(std::move(*pitfall));
    }
    if (auto pitfall = placeholderForCmd(command, words)) {
        found.push_back(std::move(*pitfall));
    }
    if (isShell(programName(words.front(), style))) {
        // Only the script of "-c" is looked into: a placeholder in another word reaches the
        // program as an argument and is not read as shell text.
        if (const std::optional<std::size_t> script = scriptWord(words)) {
            if (auto pitfall = placeholderInScript(command, words, *script)) {
                found.push_back(std::move(*pitfall));
            }
        }
    }
    return found;
}

// Reports a target that loses the file's extension where an added ending was probably meant. For
// the pattern "*.html" and the target "$@.gz" the sample page.html would give page.gz, while a
// compressor writes page.html.gz; the suggested target is "$@.html.gz".
std::optional<std::string> targetPitfall(std::string_view target, std::string_view filePattern,
                                         std::string_view command) {
    std::size_t at = std::string_view::npos;
    std::string_view placeholder;
    for (const std::string_view stem : {std::string_view("$@."), std::string_view("$/@.")}) {
        // The last placeholder of either kind counts, since the text after it is the ending that
        // gets judged.
        const std::size_t hit = target.rfind(stem);
        if (hit != std::string_view::npos && (at == std::string_view::npos || hit > at)) {
            at = hit;
            placeholder = stem;
        }
    }
    // A command that holds the target's exact text is taken to write that very name, so there is
    // no mismatch to report.
    if (at == std::string_view::npos || command.find(target) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view ending = target.substr(at + placeholder.size());
    // Only the part up to the next dot is compared with the known endings: "gz.tmp" is judged by
    // "gz".
    const std::string_view added = ending.substr(0, ending.find('.'));
    const bool appended = std::any_of(appendedEndings.begin(), appendedEndings.end(),
                                      [&](std::string_view known) { return model::equalIgnoringCase(known, added); });
    // A "$" or a separator in the ending means that another placeholder or a folder follows, so it
    // is no plain ending of a file name.
    if (!appended || ending.find_first_of("$/\\") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::string> sample = sampleName(filePattern);
    // Without a fixed extension in the pattern there is none to put into the target, so the advice
    // is to split the expression.
    if (!sample || sample->find('.') == std::string::npos) {
        return unfixableTarget(target, placeholder, at, ending, filePattern);
    }
    const std::string extension = sample->substr(sample->find('.') + 1);
    // The target already carries the extension, so it names the whole file: "$@.gz.sig" for "*.gz"
    // gives page.gz.sig, as meant.
    if (ending == extension || ending.starts_with(extension + ".")) {
        return std::nullopt;
    }
    const std::string meant = *sample + "." + std::string(ending);
    // Puts the extension between the placeholder, which already ends in a dot, and the added
    // ending.
    const std::string fix =
        std::string(target.substr(0, at + placeholder.size())) + extension + "." + std::string(ending);
    return "target " + quoted(target) + ": " + quoted(placeholder) + " is the name up to its first \".\", so for " +
           quoted(*sample) + " it names " + quoted(sample->substr(0, sample->find('.') + 1) + std::string(ending)) +
           ", not " + quoted(meant) + ", and the file is selected again at every run; if the command writes " +
           quoted(meant) + ", write " + quoted(fix);
}

} // namespace quorba::check
