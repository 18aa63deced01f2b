/*
 * Takes runReport through a run on a fake file system: an earlier report is put aside, the log is
 * filled, and finish writes the new report. The rows pair both ways of writing, from the kept log
 * and as it goes, with a write that works and one that fails. Each row has its own system, front
 * end and log, so nothing carries over.
 */
#include "run/runReport.h"

#include "run/heldLog.h"
#include "settings/applicationFolder.h"
#include "tests/support/fakeSystem.h"
#include "tests/support/recordingFrontEnd.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace quorba::run {
namespace {

using testing::fakeSystem;
using testing::recordingFrontEnd;

// One run's report: the log as shown without its notices, kept in memory or
// written as it goes; an earlier report is aside for the run and gone after it.
TEST(runReportTest, WritesTheLogWithoutNoticesWithTheEarlierReportAsideMeanwhile) {
    struct row {
        const char* name;
        bool keepLog;
        std::optional<std::string> writeFailure; // the reason the report's write gives, told as it is
    };
    const std::array<row, 4> rows{{
        {"kept log", true, std::nullopt},
        {"written as it goes", false, std::nullopt},
        {"a failure without a reason", true, ""},
        {"a failure as it goes", false, "cannot write the report: No space left on device"},
    }};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fakeSystem system;
        settings::applicationFolder folder(system, "/app");
        const std::string name = folder.pathOf("processing.quorba.log");
        const std::string aside = folder.pathOf(".processing.quorba.log.earlier");
        system.addFile(name, "the earlier report\r\n");
        // No value lets the write work; an empty string makes it fail without a reason.
        if (r.writeFailure) {
            system.failWriting(name, *r.writeFailure);
        }
        recordingFrontEnd face;
        heldLog log(face);
        runReport report(folder, log);

        report.putEarlierAside();
        EXPECT_FALSE(system.file(name));
        ASSERT_TRUE(system.file(aside));
        EXPECT_EQ(system.file(aside)->content, "the earlier report\r\n");

        log.clear();
        report.start(r.keepLog);
        log.append("[ a ]\r\n");
        log.append("a notice\r\n", logPiece::notice);
        log.append("summary");
        // Without a kept log there is no text to read back, yet the front end was still shown
        // every piece, the notice included.
        EXPECT_EQ(log.text(), r.keepLog ? "[ a ]\r\na notice\r\nsummary" : "");
        EXPECT_EQ(face.log, "[ a ]\r\na notice\r\nsummary");

        const model::result<void> written = report.finish();
        EXPECT_EQ(written.ok(), !r.writeFailure);
        if (r.writeFailure) {
            // finish puts in its own reason only where the failure brings none.
            EXPECT_EQ(written.reason(), r.writeFailure->empty() ? "cannot write " + name : *r.writeFailure);
        } else {
            ASSERT_TRUE(system.file(name));
            EXPECT_EQ(system.file(name)->content, "[ a ]\r\nsummary\r\n");
            // finish renames the earlier report back before the new one replaces it, so nothing
            // stays at the aside name.
            EXPECT_FALSE(system.file(aside));
        }
    }
}

} // namespace
} // namespace quorba::run
