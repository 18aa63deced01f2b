#include "tests/e2e/e2eFixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>

namespace quorba::testing {
namespace {

using nlohmann::json;

// The log's entry of one selected file, from its line to the next entry.
struct logEntry {
    std::string name;    // the file's bare name, as its line ends
    bool failed = false; // " - failure" follows
    bool timedOut = false;
    std::string captured; // the formatted text after "   - "
};

// The entries of a log as standard output shows it (LF line breaks), in order.
std::vector<logEntry> entriesOf(const std::string& log) {
    // The line "  none \tsh\t\tb.txt - failure" gives the name b.txt and a failure. One or two
    // TABs may stand before the name, since a long echo text takes only one. The name group takes
    // no blanks, so a file name with a blank would not be recognised.
    static const std::regex fileLine(
        R"(^  (?:[0-9A-F]{4} )?(?:old )?(?:none )?(?:0kb)?\t[^\t]*\t\t?(\S+?)( - time out)?( - failure)?$)");
    std::vector<logEntry> entries;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_match(line, match, fileLine)) {
            // The suffix groups are swapped here: the log puts " - time out" before " - failure",
            // but the struct has failed first.
            entries.push_back({match[1], match[3].matched, match[2].matched, {}});
        } else if (!entries.empty() && entries.back().failed && line.starts_with("   - ")) {
            entries.back().captured = line.substr(5) + "\n";
        } else if (!entries.empty() && entries.back().failed && line.starts_with("      ")) {
            // The six blanks stay in the text because asLogShowsIt puts them in too.
            entries.back().captured += line + "\n";
        }
    }
    return entries;
}

// What the log shows of a captured text and its reason: six blanks after each line break.
std::string asLogShowsIt(std::string text, const json& reason) {
    // With a reason R, "half" becomes "half\nR\n" and is shown as "half\n      R\n". An empty text
    // gets no line break first, so the reason then stands directly behind the dash.
    if (!reason.is_null()) {
        if (!text.empty() && !text.ends_with("\n"))
            text += "\n";
        text += reason.get<std::string>() + "\n";
    }
    std::string shown;
    for (std::size_t at = 0; at < text.size(); ++at) {
        shown += text[at];
        // The last line break gets no blanks after it, as no further line follows in the log.
        if (text[at] == '\n' && at + 1 < text.size())
            shown += "      ";
    }
    return shown;
}

// The exit status and signal are JSON values so that null can say there is none, which an int
// could not tell from exit status 0.
struct fileExpectation {
    const char* name;
    const char* outcome; // at levels 0 and 1
    json exitStatus;
    json signal;
    const char* captured;
};

class JsonReportRun : public quorbaE2E {
protected:
    // Files whose commands end in every way; the first to start, a.txt, ends last.
    void writeMixedRun() const {
        writeDefinition("mixed.quorba.ini", "[parameters]\nbin=@R/bin\nrunner=$(bin)/run.sh\n"
                                            "[instructions]\n@R/files//* {\n"
                                            "  d.txt : none ( : ) quorba-no-such-program $@ ;\n"
                                            "  * : none ( @R/out/$@.gz : ) sh $(runner) $@ ;\n}\n");
        writeScript("run.sh", "case \"$1\" in\n"
                              "  *a.txt) sleep 0.3; exit 0 ;;\n"
                              "  *b.txt) printf 'warn\\n' >&2 ;;\n"
                              "  *c.txt) printf 'half' >&2; exit 3 ;;\n"
                              "  *e.txt) kill -TERM $$ ;;\n"
                              "esac\n");
        for (const char* name : {"files/a.txt", "files/b.txt", "files/d.txt", "files/sub/c.txt", "files/sub/e.txt"})
            writeFile(name);
    }
};

// One run per level over files whose commands end in every way; the report
// read back must say what the log of the same run says, file by file.
TEST_F(JsonReportRun, ReadBackItTellsWhatTheLogOfTheSameRunTells) {
    writeMixedRun();
    const std::vector<fileExpectation> files{
        {"a.txt", "succeeded", 0, nullptr, ""},         {"b.txt", "failed", 0, nullptr, "warn\n"},
        {"d.txt", "cannotStart", nullptr, nullptr, ""}, {"c.txt", "failed", 3, nullptr, "half"},
        {"e.txt", "failed", nullptr, "SIGTERM", ""},
    };

    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::filesystem::remove(folder / "run.json");
        std::filesystem::remove(folder / "app/mixed.quorba.failures"); // each level as a first run
        const launchOutcome outcome = sync(
            {"--level", std::to_string(level), "--set", expected("BIN=@R/bin"), "--report-json", folder / "run.json"});
        ASSERT_TRUE(folder.exists("run.json")) << outcome.err;
        const json report = json::parse(folder.readFile("run.json"));
        const bool runs = level <= 1;

        EXPECT_EQ(report["definition"], "mixed.quorba.ini");
        EXPECT_EQ(report["level"], level);
        EXPECT_EQ(report["parameters"], json::parse(expected(R"([{"name":"bin","value":"@R/bin"},)"
                                                             R"({"name":"runner","value":"@R/bin/run.sh"}])")));
        static const std::regex isoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
        EXPECT_TRUE(std::regex_match(report["start"].get<std::string>(), isoTime)) << report["start"];
        EXPECT_LE(report["start"].get<std::string>(), report["end"].get<std::string>());
        ASSERT_EQ(report["instructions"].size(), 1u);
        const json& instruction = report["instructions"][0];
        EXPECT_EQ(instruction["folder"], expected("@R/files"));
        EXPECT_EQ(instruction["selector"], "/*");

        const std::vector<logEntry> entries = entriesOf(outcome.out);
        const json& listed = instruction["files"];
        ASSERT_EQ(listed.size(), files.size());
        ASSERT_EQ(entries.size(), files.size()) << outcome.out;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const fileExpectation& want = files[i];
            const json& file = listed[i];
            SCOPED_TRACE(want.name);
            const std::string relative = (i < 3 ? "" : "sub/") + std::string(want.name);
            EXPECT_EQ(entries[i].name, want.name); // the log's order
            EXPECT_EQ(file["path"], expected("@R/files/") + relative);
            EXPECT_EQ(file["name"], relative);
            EXPECT_EQ(file["status"], 2);
            EXPECT_EQ(file["statusWords"], json::array({"none"}));
            if (want.name[0] == 'd') {
                EXPECT_EQ(file["target"], ""); // "( : )" names one empty target
                EXPECT_EQ(file["command"], json::array({"quorba-no-such-program", relative}));
            } else {
                EXPECT_EQ(file["target"], expected("@R/out/" + relative.substr(0, relative.size() - 4) + ".gz"));
                EXPECT_EQ(file["command"], json::array({"sh", expected("@R/bin/run.sh"), relative}));
            }
            EXPECT_EQ(file["outcome"], runs ? want.outcome : "notRun");
            EXPECT_EQ(file["succeeded"], runs && std::string(want.outcome) == "succeeded");
            EXPECT_EQ(file["succeeded"], runs && !entries[i].failed);
            EXPECT_EQ(file["exitStatus"], runs ? want.exitStatus : json(nullptr));
            EXPECT_EQ(file["signal"], runs ? want.signal : json(nullptr));
            EXPECT_EQ(file["captured"], runs ? want.captured : "");
            EXPECT_EQ(file["seconds"].is_number(), runs && want.name[0] != 'd');
            if (entries[i].failed) {
                EXPECT_EQ(asLogShowsIt(file["captured"], file["reason"]), entries[i].captured);
            }
        }

        const json& counts = report["summary"];
        const std::size_t failed = runs ? 4 : 5;
        EXPECT_TRUE(outcome.out.ends_with(summary(5, failed))) << outcome.out;
        EXPECT_EQ(counts["processed"], 5);
        EXPECT_EQ(counts["succeeded"], 5 - failed);
        EXPECT_EQ(counts["failed"], failed);
        EXPECT_EQ(counts["examined"], 5);
        EXPECT_EQ(counts["stopped"], false);
        EXPECT_EQ(counts["reportWritten"], true);
        EXPECT_EQ(outcome.exitStatus, 1);
    }
}

// With several commands at once the report is the one-job report, but for its times and process.
TEST_F(JsonReportRun, WithJobsItIsTheReportOfOneJobAtATime) {
    writeMixedRun();
    const auto withoutTimes = [](json report) {
        report.erase("start");
        report.erase("end");
        report.erase("pid");
        for (json& instruction : report["instructions"])
            for (json& file : instruction["files"])
                file["seconds"] = file["seconds"].is_number();
        return report;
    };
    for (const char* level : {"0", "1"}) {
        SCOPED_TRACE(std::string("level ") + level);
        json reports[2];
        std::string logs[2];
        for (int i = 0; i < 2; ++i) {
            std::filesystem::remove(folder / "app/mixed.quorba.failures");
            const launchOutcome outcome =
                sync({"--level", level, "--jobs", i == 0 ? "1" : "4", "--report-json", folder / "run.json"});
            ASSERT_TRUE(folder.exists("run.json")) << outcome.err;
            EXPECT_EQ(outcome.exitStatus, 1);
            reports[i] = withoutTimes(json::parse(folder.readFile("run.json")));
            logs[i] = outcome.out;
        }
        EXPECT_EQ(logs[1], logs[0]);
        EXPECT_EQ(reports[1].dump(1), reports[0].dump(1));
        EXPECT_EQ(reports[0]["instructions"][0]["files"][0]["outcome"], "succeeded");
    }
}

TEST_F(JsonReportRun, ReplacesTheFileSafelyAndSaysWhenItCannot) {
    writeDefinition("one.quorba.ini", "[instructions]\n@R/files { * : none ( : ) sh @R/bin/run.sh ; }\n");
    writeScript("run.sh", "exit 0");
    writeFile("files/a.txt");
    writeFile("run.json", "old");
    // The mode is set explicitly so that the check after the run can tell whether replacing the
    // file kept it.
    std::filesystem::permissions(folder / "run.json", std::filesystem::perms(0640));
    launchOutcome outcome = sync({"--report-json", folder / "run.json"});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(json::parse(folder.readFile("run.json"))["summary"]["succeeded"], 1);
    EXPECT_EQ(std::filesystem::status(folder / "run.json").permissions(), std::filesystem::perms(0640));

    outcome = sync({"--report-json", folder / "no-such-folder/run.json"});
    EXPECT_EQ(outcome.exitStatus, 1); // the run did its work, but its report is lost
    EXPECT_NE(outcome.err.find("cannot write the JSON report " + folder / "no-such-folder/run.json"), std::string::npos)
        << outcome.err;
    // A lost report shows in the exit status and on standard error, while the log stays whole.
    EXPECT_EQ(outcome.out, expected("[ @R/files ]\nfiles/\n  none \tsh\t\ta.txt\n\n") + summary(1));
}

} // namespace
} // namespace quorba::testing
