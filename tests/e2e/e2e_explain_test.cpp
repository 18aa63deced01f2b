/*
 * Runs quorba over a small tree of pages and checks the reasons it gives for selecting a file, as
 * text on standard error and as the "why" object of the JSON report. The fixed file times set up
 * in the fixture decide both the verdicts and the printed times. Its commands are all "true",
 * which makes no target, so a test can run the sync several times over unchanged files and compare
 * the results. The last test swaps in a failing command to see a reason grow from one run to the
 * next.
 */
#include "tests/e2e/e2eFixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace quorba::testing {
namespace {

// One file for each reason a file is selected, and one that is fresh; the
// targets lie in out/site, where the walk of "site" does not go.
class Explain : public quorbaE2E {
protected:
    void SetUp() override {
        writeDefinition("web.quorba.ini",
                        "[parameters]\nroot=@R\n[instructions]\n"
                        "$(root)/site { *.html : old none 0kb ( $(root)/out/$@ : $(root)/$@ ) true ; "
                        "*.txt : none ( : ) true ; }\n");
        // 192 s is 3 min 12 s, the age difference that the explanation of old.html must print.
        // Files written without a time get baseTime, 12:26:40Z in the expected texts.
        writeFile("site/old.html", "o", baseTime + 192);
        writeFile("out/site/old.html", "o");
        writeFile("site/new.html", "n");
        writeFile("site/empty.html", "e");
        // The empty target is 5 s newer than its source, so its age cannot select the file; only
        // its size can.
        writeFile("out/site/empty.html", "", baseTime + 5);
        writeFile("site/fresh.html", "f");
        writeFile("out/site/fresh.html", "f");
        writeFile("site/note.txt", "t");
    }
};

const char* const selectedLines = "quorba: explain: site/empty.html: target out/site/empty.html is empty\n"
                                  "quorba: explain: site/new.html: target out/site/new.html does not exist\n"
                                  "quorba: explain: site/note.txt: it names no target, and the term \"none\" "
                                  "selects such a file at every run\n"
                                  "quorba: explain: site/old.html: source site/old.html is newer than target "
                                  "out/site/old.html by 3 min 12 s\n";

TEST_F(Explain, TellsWhyEachFileIsSelectedInWalkOrderAndLeavesTheLogAsItIs) {
    // The run without the option is the yardstick: explaining may add to standard error but must
    // change neither the log nor the report.
    const launchOutcome plain = sync();
    const std::string plainReport = report();
    EXPECT_EQ(plain.err, "");

    const launchOutcome selected = sync({"--explain"});
    EXPECT_EQ(selected.err, selectedLines);
    EXPECT_EQ(selected.out, plain.out);
    EXPECT_EQ(report(), plainReport);
    EXPECT_EQ(selected.exitStatus, 0);

    const launchOutcome all = sync({"--explain=all"});
    const std::string freshLine = "quorba: explain: site/fresh.html: fresh: target out/site/fresh.html "
                                  "(2020-09-13T12:26:40Z) exists, is not empty, and is not older than its newest "
                                  "source site/fresh.html (2020-09-13T12:26:40Z)\n";
    std::string expectedAll = selectedLines;
    // fresh.html is walked between empty.html and new.html, so its line goes in just before the
    // one for new.html.
    expectedAll.insert(expectedAll.find("quorba: explain: site/new.html"), freshLine);
    EXPECT_EQ(all.err, expectedAll);
    EXPECT_EQ(all.out, plain.out);

    // The setting is written last, since from here on a run without any option explains too.
    writeDefinition("quorba.ini", "[run]\nexplain=1\n");
    EXPECT_EQ(sync().err, selectedLines);
}

TEST_F(Explain, TheJsonReportCarriesTheReasonOfEveryFile) {
    ASSERT_EQ(sync({"--report-json", folder / "run.json"}).exitStatus, 0);
    const nlohmann::json files = nlohmann::json::parse(folder.readFile("run.json"))["instructions"][0]["files"];
    // Four of the five pages are listed; fresh.html is not selected and has no entry.
    ASSERT_EQ(files.size(), 4u);
    const auto why = [&](std::size_t index) { return files[index]["why"]; };
    EXPECT_EQ(why(0), nlohmann::json::parse(expected(R"({"term": "0kb", "target": "@R/out/site/empty.html",
        "targetTime": "2020-09-13T12:26:45Z", "source": "@R/site/empty.html", "sourceTime": "2020-09-13T12:26:40Z"})")));
    EXPECT_EQ(why(1), nlohmann::json::parse(expected(R"({"term": "none", "target": "@R/out/site/new.html",
        "targetTime": null, "source": null, "sourceTime": null})")));
    EXPECT_EQ(why(2), nlohmann::json::parse(R"({"term": "none", "target": null, "targetTime": null,
        "source": null, "sourceTime": null})"));
    // The source time is the base time plus 192 s: 12:26:40 becomes 12:29:52.
    EXPECT_EQ(why(3), nlohmann::json::parse(expected(R"({"term": "old", "target": "@R/out/site/old.html",
        "targetTime": "2020-09-13T12:26:40Z", "source": "@R/site/old.html", "sourceTime": "2020-09-13T12:29:52Z"})")));
}

TEST_F(Explain, AFileWhoseCommandFailedSaysSoAtTheNextRun) {
    writeDefinition("web.quorba.ini", "[parameters]\nroot=@R\n[instructions]\n"
                                      "$(root)/site { new.html : none ( $(root)/out/$@ : ) false ; }\n");
    // "false" makes no target and exits with 1, so the second run finds the target still absent
    // and also the failure remembered from this one.
    EXPECT_EQ(sync({"--explain"}).err, "quorba: explain: site/new.html: target out/site/new.html does not exist\n");
    EXPECT_EQ(sync({"--explain"}).err, "quorba: explain: site/new.html: target out/site/new.html does not exist, "
                                       "and its command failed at the last run (exit status 1)\n");
}

} // namespace
} // namespace quorba::testing
