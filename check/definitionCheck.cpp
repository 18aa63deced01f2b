/*
 * Checks definition files without running them: it reads each one, collects findings about its
 * sections, parameters, commands and instructions, and turns them into printed lines and one
 * verdict. runCheck resolves the asked names, reads the files and hands each file's bytes to
 * checkDefinition, whose steps add to one list of findings. The order there matters: one parameter
 * table is edited by the sets, used for the begin command, expanded, used for the end command and
 * the instructions, and then told to forget its values. Printing starts only after the definitions
 * are checked and the set names are matched, so a refused check prints no finding.
 */
#include "check/definitionCheck.h"

#include "check/commandCheck.h"
#include "check/instructionCheck.h"
#include "check/parameterCheck.h"
#include "check/profileDocument.h"
#include "model/processingInstruction.h"
#include "model/textHelpers.h"
#include "settings/definitionLookup.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <ostream>

namespace quorba::check {

namespace {

// An empty parameter that leaves a folder the root or nothing: a run refuses the definition.
template <class PlaceOf>
void checkEmptiedFolders(const settings::profileSection& instructions, const model::replacingParameter& parameters,
                         model::PathStyle style, const PlaceOf& placeOf, std::vector<finding>& findings) {
    // placeOf expects offsets into this joined text, so the folder is searched for here and not in
    // the file's text. The first occurrence is taken: a folder written twice gets the place of the
    // first. One that is not found as written falls back to offset 0.
    const std::string written = instructions.joined();
    for (const model::emptiedFolder& folder : model::foldersEmptiedByParameters(written, parameters, style)) {
        const std::size_t at = written.find(folder.written);
        findings.push_back({severity::error, placeOf(at == std::string::npos ? 0 : at),
                            model::describe(folder) + ": a run refuses this definition"});
    }
}

// Decides only which repeated sections bring a warning; a repeated section of another name passes
// in silence.
constexpr std::array<std::string_view, 3> readSections = {"command", "parameters", "instructions"};

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

void checkSections(const profileDocument& document, std::vector<finding>& findings) {
    for (const settings::profileSection& section : document.sections()) {
        const bool read = std::any_of(readSections.begin(), readSections.end(), [&](std::string_view name) {
            return model::equalIgnoringCase(name, section.name);
        });
        // Identity is compared by address: section() gives the occurrence that is read, so a later
        // one of the same name is another object. The loop variable must stay a reference, since a
        // copy would have an address of its own and even the first occurrence would be reported.
        if (read && document.section(section.name) != &section) {
            findings.push_back({severity::warning, document.placeOf(section.headerOffset),
                                "section [" + std::string(section.name) +
                                    "] appears again: only its first occurrence is read, so this one is ignored"});
        }
        // Tested for sections of any name and for repeated ones too, so a second header
        // "[Instructions] main" brings both warnings.
        if (!section.tail.empty()) {
            findings.push_back({severity::warning, document.placeOf(section.tailOffset),
                                "text after the \"]\" of a section header is ignored: expected nothing there, found " +
                                    quoted(excerpt(section.tail))});
        }
    }
}

// The begin or end command as the run starts it: its parameters replaced
// by the table as it stands, then split into words.
void checkDefinitionCommand(const profileDocument& document, parameterCheck& table, std::string_view key,
                            model::PathStyle style, std::vector<finding>& findings) {
    const std::optional<std::string_view> value = document.value("command", key);
    if (!value || value->empty()) {
        return;
    }
    // The value is a view into the document's own text, so the distance between the two pointers
    // is its offset there. A copied value would make this subtraction meaningless.
    const auto offset = static_cast<std::size_t>(value->data() - document.text().data());
    const model::result<model::trackedText> substituted = table.substitute(std::string(*value));
    if (!substituted) {
        return; // its reason is an error of the check already
    }
    const auto placeOf = [&](std::size_t at) { return document.placeOf(offset + at); };
    table.checkLeftovers(*substituted, placeOf);
    // Judged after the substitution, because a parameter's value can itself open or close a quote.
    if (platform::endsInsideQuote(substituted->text())) {
        findings.push_back({severity::error, placeOf(0),
                            "unclosed quote in the " + std::string(key) + " command " +
                                quoted(excerpt(substituted->text())) + ": a run does not start it"});
    }
    // Pitfall offsets count in the substituted text and must go back through originOf. With
    // root=/s, the ">" of "logger $(root) > x" stands at 10 after the substitution but at 15 in
    // the value as written.
    for (commandPitfall& pitfall : commandPitfalls(substituted->text(), style)) {
        findings.push_back(
            {severity::warning, placeOf(substituted->originOf(pitfall.offset)), std::move(pitfall.message)});
    }
}

bool hasLevel(const std::vector<finding>& findings, severity level) {
    return std::any_of(findings.begin(), findings.end(), [&](const finding& item) { return item.level == level; });
}

} // namespace

definitionReport checkDefinition(std::string bytes, const std::vector<std::pair<std::string, std::string_view>>& sets,
                                 model::PathStyle style,
                                 const std::function<platform::entryKind(const std::string&)>& kindOf,
                                 const std::function<std::string(const std::string&)>& listError, bool errorsOnly) {
    definitionReport report;
    std::vector<finding>& findings = report.findings;
    const profileDocument document(std::move(bytes));
    checkSections(document, findings);

    const settings::profileSection* parameters = document.section("parameters");
    // The joined text is read into the table and gone: a long value is not
    // held once more for the rest of the check.
    parameterCheck table(parameters != nullptr ? parameters->joined() : std::string(1, '\0'), parameters, document,
                         findings);
    for (const auto& [name, value] : sets) {
        // No finding of this definition: the name may belong to another one, so runCheck decides
        // once it has all reports.
        if (!table.setValue(name, value)) {
            report.unmatchedSets.push_back(name);
        }
    }
    // The begin command is started before the run expands the values, the
    // end command after.
    checkDefinitionCommand(document, table, "begin", style, findings);
    // Values cut short by the bound are no values a run would use.
    const bool expanded = table.expandValues();
    if (expanded) {
        checkDefinitionCommand(document, table, "end", style, findings);
    }

    const settings::profileSection* instructions = document.section("instructions");
    // A missing section has no line to point at, so this finding carries no place; an empty one is
    // reported at its header.
    if (instructions == nullptr) {
        findings.push_back(
            {severity::warning, std::nullopt, "no section [instructions]: a run of this definition has nothing to do"});
    } else if (instructions->lines.empty()) {
        findings.push_back({severity::warning, document.placeOf(instructions->headerOffset),
                            "section [instructions] holds no instruction: a run of this definition has nothing to do"});
    }
    // Turns an offset in the joined instruction lines into one in the file, then into a place. The
    // lambda is built even without the section, hence the test for null.
    const auto placeOf = [&](std::size_t offset) {
        return instructions != nullptr ? document.placeOf(instructions->textOffset(offset)) : filePlace{};
    };
    // The values are read for the last time by the substitution: a long one
    // is not held beside the text and the parsed commands that hold it too.
    std::vector<finding> emptied;
    // Must come before forgetValues, as it reads the table. The findings are kept apart because
    // they are added only when the substitution below succeeds.
    if (expanded && instructions != nullptr) {
        checkEmptiedFolders(*instructions, table.table(), style, placeOf, emptied);
    }
    // A text past the bound is an error of the check already.
    model::result<model::trackedText> substituted =
        expanded ? table.substituteLines(instructions, true) : model::failure{"a value is past the bound"};
    table.forgetValues();
    if (substituted) {
        // Has to come before the instruction check, which takes the substituted text over by move.
        table.checkLeftovers(*substituted, placeOf);
        checkInstructionText(std::move(*substituted), {style, kindOf, listError, placeOf, errorsOnly}, findings);
        findings.insert(findings.end(), std::make_move_iterator(emptied.begin()),
                        std::make_move_iterator(emptied.end()));
    }

    // The steps above add findings by kind, not by position: a begin command's come before those
    // of the instructions even when [command] stands last in the file.
    sortFindings(findings);
    return report;
}

std::string listErrorOf(platform::system& system, const std::string& folder) {
    const model::result<std::vector<std::string>> names = system.listFolder(folder, platform::listing::foldersOnly);
    return names ? std::string() : names.reason();
}

std::string summaryLine(std::string_view fileName, const std::vector<finding>& findings) {
    // Whatever is not an error counts as a warning: three findings with two errors give "2 errors,
    // 1 warning". Only a count of exactly one takes the singular, so none reads "0 errors".
    const auto errors = static_cast<std::size_t>(std::count_if(
        findings.begin(), findings.end(), [](const finding& item) { return item.level == severity::error; }));
    const std::size_t warnings = findings.size() - errors;
    std::string line = std::string(fileName) + ": ";
    if (findings.empty()) {
        return line + "no findings";
    }
    line += std::to_string(errors) + (errors == 1 ? " error, " : " errors, ");
    line += std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
    return line;
}

checkVerdict runCheck(settings::applicationFolder& folder, const checkOptions& options, std::ostream& out, std::ostream& err,
             model::PathStyle style) {
    const std::string shownFolder = folder.APP_PATH().empty() ? std::string("/") : folder.APP_PATH();
    // A listing that fails counts as an empty one, so the check is refused either for having no
    // definition here or at the first name asked for.
    const std::vector<std::string> listed = folder.listDefinitionFiles().valueOr({});
    std::vector<std::string> names;
    if (options.definitions.empty()) {
        if (listed.empty()) {
            err << "quorba: " << folder.noDefinitionHere() << "\n";
            return checkVerdict::refused;
        }
        names = listed;
    }
    // Names keep the order in which they were given, and one given twice is checked and printed
    // twice.
    for (const std::string& name : options.definitions) {
        const std::optional<std::size_t> found = settings::findDefinition(listed, name);
        if (!found) {
            err << "quorba: no definition " << quoted(name) << " in " << shownFolder << "\n";
            return checkVerdict::refused;
        }
        names.push_back(listed[*found]);
    }

    platform::system& system = folder.system();
    const auto kindOf = [&](const std::string& path) { return system.kindOf(path); };
    const auto listError = [&](const std::string& path) { return listErrorOf(system, path); };
    // The names are copied but the values are only viewed, so options must outlive the checks
    // below.
    const std::vector<std::pair<std::string, std::string_view>> sets(options.sets.begin(), options.sets.end());
    std::vector<definitionReport> reports;
    for (const std::string& name : names) {
        model::result<std::string> bytes = system.readWholeFile(folder.pathOf(name));
        if (!bytes) {
            // A file that cannot be read becomes a report with one error. The other definitions
            // are still checked, and reports keeps one entry per name, which the printing loop
            // relies on when it uses one index for both.
            definitionReport unreadable;
            unreadable.findings.push_back({severity::error, std::nullopt,
                                           bytes.failedAs(model::failureKind::missing)
                                               ? "the file is gone since it was listed"
                                               : bytes.reason()});
            reports.push_back(std::move(unreadable));
            continue;
        }
        reports.push_back(checkDefinition(std::move(*bytes), sets, style, kindOf, listError));
    }

    for (const auto& [name, value] : options.sets) {
        // One report that does not list the name as unmatched is enough. The report of an
        // unreadable file lists none, so it keeps the check from being refused over a name nobody
        // could look up.
        const bool somewhere = std::any_of(reports.begin(), reports.end(), [&](const definitionReport& report) {
            return std::find(report.unmatchedSets.begin(), report.unmatchedSets.end(), name) ==
                   report.unmatchedSets.end();
        });
        if (!somewhere) {
            err << "quorba: --set " << name << "=" << value << ": no parameter " << quoted(name) << " in "
                << (names.size() == 1 ? names.front() : std::string("any checked definition")) << "\n";
            return checkVerdict::refused;
        }
    }

    // The verdict only ever gets worse: errors replace anything, while warnings replace only
    // clean. A definition with errors followed by one with warnings therefore ends as errors.
    checkVerdict verdict = checkVerdict::clean;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string fileName = folder.pathOf(names[i]);
        for (const finding& item : reports[i].findings) {
            out << formatFinding(item, fileName) << "\n";
        }
        out << summaryLine(fileName, reports[i].findings) << "\n";
        if (hasLevel(reports[i].findings, severity::error)) {
            verdict = checkVerdict::errors;
        } else if (hasLevel(reports[i].findings, severity::warning) && verdict == checkVerdict::clean) {
            verdict = checkVerdict::warnings;
        }
    }
    return verdict;
}

} // namespace quorba::check
