/*
 * Checks the JSON report of a run from its small helpers up to the whole document. The first two
 * tests pin down validUtf8, base64 and isoTime on fixed inputs. The last one fills a run record by
 * hand, turns it into text with runReportJson and parses that text again, so that the fields are
 * compared as a script would see them. Its expected base64 values come from the same base64
 * function, so they rest on the second test having fixed that function's output.
 */
#include "cli/jsonReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorba::cli {
namespace {

TEST(JsonReport, TextThatIsNotUtf8IsReadableAndKeptExactly) {
    struct row {
        const char* name;
        std::string text;
        bool valid;
        // Left empty in the valid rows, where it is not compared.
        std::string readable;
    };
    // An invalid text gets one U+FFFD for each byte that cannot be read, not one for each broken
    // sequence: the two bytes left of the cut sequence give two. The multibyte literal is split
    // before its "e" because a hex escape takes in every hex digit that follows it.
    const row rows[] = {
        {"ASCII", "plain", true, ""},
        {"multibyte",
         "Gr\xc3\xb6\xc3\x9f"
         "e \xe6\x97\xa5 \xf0\x9f\x98\x80",
         true, ""},
        {"a Latin-1 byte", "caf\xe9!", false, "caf\xef\xbf\xbd!"},
        {"a cut sequence at the end", "ab\xe6\x97", false, "ab\xef\xbf\xbd\xef\xbf\xbd"},
        {"an overlong slash", "\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},
        {"a surrogate", "\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string readable;
        EXPECT_EQ(validUtf8(r.text, &readable), r.valid);
        if (!r.valid) {
            EXPECT_EQ(readable, r.readable);
        }
    }
}

TEST(JsonReport, Base64AndTimesInTheirStandardForms) {
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    // The length is given because the zero byte would otherwise end the text. The bytes ff 00 fe
    // split into the six-bit values 63, 48, 3 and 62, which are "/", "w", "D" and "+".
    EXPECT_EQ(base64(std::string("\xff\x00\xfe", 3)), "/wD+");
    using namespace std::chrono;
    // The milliseconds are padded to three digits, so 7 reads as .007.
    EXPECT_EQ(isoTime(system_clock::time_point(seconds(1600000000) + milliseconds(7))), "2020-09-13T12:26:40.007Z");
    EXPECT_EQ(isoTime(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

// The document a script reads back: every field of a file, and bytes that
// are not UTF-8 never lost.
TEST(JsonReport, ARecordReadsBackWholeEvenWithBytesThatAreNotUtf8) {
    run::runRecord record;
    record.definition = "web.quorba.ini";
    record.parameters = {{"root", "/srv/\xe9t\xe9"}};
    record.level = 1;
    run::fileRecord failed;
    failed.file = {"/srv/files/sub/a\x01.txt", "sub/a\x01.txt", "/srv/out/a.gz", 3, "gzip -c a", {}};
    failed.result.end = run::commandEnd::failed;
    failed.result.words = {"gzip", "caf\xe9"};
    failed.result.exitStatus = 1;
    failed.result.captured = "bad \xff byte\n";
    failed.result.reason = "exit status 1";
    failed.result.duration = std::chrono::milliseconds(1500);
    // The end, exit status, reason and duration keep their defaults here, which the report must
    // show as "notRun" and as nulls.
    run::fileRecord listed;
    listed.file = {"/srv/files/b.txt", "b.txt", std::nullopt, 2, "gzip b", {}};
    listed.result.words = {"gzip", "b"};
    record.instructions.push_back({"/srv/files", "*", {failed, listed}});
    record.examinedCount = 5;
    // The summary is expected to follow these counts: 2 processed and 0 succeeded go with 2
    // failed, although only one file record ended as failed.
    record.outcome.processedCount = 2;
    record.outcome.succeededCount = 0;
    record.outcome.reportWritten = true;

    const std::string text = runReportJson(record);
    ASSERT_TRUE(text.ends_with("}\n"));
    const nlohmann::json report = nlohmann::json::parse(text);
    EXPECT_EQ(report["definition"], "web.quorba.ini");
    EXPECT_EQ(report["parameters"][0]["name"], "root");
    EXPECT_EQ(report["parameters"][0]["value"], "/srv/\xef\xbf\xbdt\xef\xbf\xbd");
    EXPECT_EQ(report["parameters"][0]["valueBase64"], base64("/srv/\xe9t\xe9"));
    EXPECT_EQ(report["level"], 1);
    EXPECT_EQ(report["instructions"][0]["folder"], "/srv/files");
    EXPECT_EQ(report["instructions"][0]["selector"], "*");

    const nlohmann::json& a = report["instructions"][0]["files"][0];
    EXPECT_EQ(a["path"], "/srv/files/sub/a\x01.txt"); // a control character is escaped, not dropped
    // Parsing undoes the escape, so only the raw text can show that it was written.
    EXPECT_NE(text.find("a\\u0001.txt"), std::string::npos);
    EXPECT_EQ(a["name"], "sub/a\x01.txt");
    EXPECT_EQ(a["target"], "/srv/out/a.gz");
    EXPECT_EQ(a["status"], 3);
    EXPECT_EQ(a["statusWords"], nlohmann::json::parse(R"(["old","none"])"));
    EXPECT_EQ(a["command"], nlohmann::json::parse(R"(["gzip","caf\ufffd"])"));
    // One word that is not UTF-8 brings every word of the command in base64, "gzip" included, so
    // the two arrays match by index.
    EXPECT_EQ(a["commandBase64"], nlohmann::json::array({base64("gzip"), base64("caf\xe9")}));
    EXPECT_EQ(a["outcome"], "failed");
    EXPECT_EQ(a["succeeded"], false);
    EXPECT_EQ(a["exitStatus"], 1);
    EXPECT_TRUE(a["signal"].is_null());
    EXPECT_EQ(a["captured"], "bad \xef\xbf\xbd byte\n");
    EXPECT_EQ(a["capturedBase64"], base64("bad \xff byte\n"));
    EXPECT_EQ(a["reason"], "exit status 1");
    EXPECT_DOUBLE_EQ(a["seconds"].get<double>(), 1.5);

    const nlohmann::json& b = report["instructions"][0]["files"][1];
    EXPECT_TRUE(b["target"].is_null());
    EXPECT_EQ(b["outcome"], "notRun");
    // Both words of this command are valid UTF-8, so the readable form is already exact and the
    // base64 member is left out.
    EXPECT_FALSE(b.contains("commandBase64"));
    EXPECT_TRUE(b["exitStatus"].is_null());
    EXPECT_TRUE(b["reason"].is_null());
    EXPECT_TRUE(b["seconds"].is_null());

    EXPECT_EQ(report["summary"]["examined"], 5);
    EXPECT_EQ(report["summary"]["processed"], 2);
    EXPECT_EQ(report["summary"]["succeeded"], 0);
    EXPECT_EQ(report["summary"]["failed"], 2);
    EXPECT_EQ(report["summary"]["stopped"], false);
}

} // namespace
} // namespace quorba::cli
