#include "tests/faults/faultFixture.h"

#include <cstdio>
#include <fstream>

namespace quorba::testing {
namespace {

// A command that writes a flood of CR LF lines to its standard error: all of
// it is captured and formatted into the log and the report, in time and
// memory that grow with its size and no faster.
class BigOutput : public faultRun {
public:
    struct figures {
        std::size_t reportBytes = 0;
        long peakKb = 0;
        long long ms = 0;
    };

    figures floodOf(std::size_t bytes) {
        writeFile("tree/a.txt", "a");
        writeDefinition("[instructions]\n@R/tree { *.txt : none ( @R/none/$@ : ) sh @R/bin/flood.sh ; }\n");
        // "error line of output" CR LF, over and over, cut at exactly bytes.
        writeScript("flood.sh",
                    "yes \"$(printf 'error line of output\\r')\" | head -c " + std::to_string(bytes) + " >&2\n");
        const launchOutcome outcome = sync();
        expectIdleEnd(outcome, 1, 1);

        // The captured text is what quorba.log holds; the report gives it
        // with six blanks after each of its line breaks.
        const std::size_t lineLength = std::string_view("error line of output\r\n").size();
        const std::size_t breaks = bytes / lineLength;
        const std::string head = expected("[ @R/tree ]\r\ntree/\r\n  none \tsh\t\ta.txt - failure\r\n   - ");
        const std::string tail = "\r\n" + std::string(64, '_') + "\r\nprocessing:1files failure:1files\r\n";
        const std::string written = report();
        EXPECT_EQ(written.size(), head.size() + bytes + 6 * breaks + tail.size());
        EXPECT_EQ(written.compare(0, head.size(), head), 0);
        EXPECT_EQ(written.compare(head.size(), 28, "error line of output\r\n      "), 0);
        EXPECT_EQ(outcome.out.size(), written.size() - (breaks + 6)) << "standard output is the log with LF";
        EXPECT_EQ(folder.readFile("app/quorba.log").size(), bytes);
        expectTouchedOnly({});
        return {written.size(), outcome.peakResidentKb, static_cast<long long>(outcome.took.count())};
    }
};

TEST_F(BigOutput, HundredMegabytesOfStandardErrorAreCapturedInLinearTimeAndBoundedMemory) {
    const figures small = floodOf(10 * 1024 * 1024);
    const figures big = floodOf(100 * 1024 * 1024);
    RecordProperty("report_bytes", static_cast<int>(big.reportBytes));
    RecordProperty("peak_kb", static_cast<int>(big.peakKb));
    RecordProperty("run_ms_10MB", static_cast<int>(small.ms));
    RecordProperty("run_ms_100MB", static_cast<int>(big.ms));
    std::printf("10 MB: %lld ms, peak %ld kB; 100 MB: %lld ms, peak %ld kB, report %zu bytes\n", small.ms, small.peakKb,
                big.ms, big.peakKb, big.reportBytes);

    // Ten times the output: about ten times the time, far from a hundred.
    EXPECT_LT(big.ms, 25 * small.ms + 3000);
#if !defined(__SANITIZE_ADDRESS__)
    // The log, its report copy and the capture being formatted: a few copies
    // of the log's size, never more.
    EXPECT_LT(static_cast<std::size_t>(big.peakKb) * 1024, 5 * big.reportBytes + (64u << 20));
#endif
}

} // namespace
} // namespace quorba::testing
