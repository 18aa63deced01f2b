/*
 * Runs quorba on a scratch folder and checks how the run ended and which files it changed. A sync
 * stores a snapshot of the folder on each side of the launch, and the check of touched paths
 * compares that stored pair, so it needs a sync first and judges the latest one alone. The check
 * of the ending works from the outcome passed to it and, if asked, the report on disk.
 */
#include "tests/faults/faultFixture.h"

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace quorba::testing {

void faultRun::giveToNobody() const {
    const unsigned nobody = nobodyId();
    ::chmod(root().c_str(), 0755);
    ::lchown(root().c_str(), nobody, nobody);
    std::error_code ignored;
    // The error_code overloads turn a failed step into the end iterator, so an unreadable folder
    // ends the walk without throwing. lchown changes a symbolic link itself, leaving its target's
    // owner alone.
    for (auto it = std::filesystem::recursive_directory_iterator(root(), ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        ::lchown(it->path().c_str(), nobody, nobody);
    }
}

bool faultRun::cannotRunAsNobody() const {
    const std::string why = nobodyUnavailable();
    if (why.empty()) {
        return false;
    }
    // GTEST_SKIP returns from the enclosing function without a value, which a bool function cannot
    // do, hence the lambda. It leaves only the lambda, so the caller must return on true.
    [&why] { GTEST_SKIP() << why; }();
    return true;
}

launchOutcome faultRun::sync(launchOptions options, std::vector<std::string> extra) {
    // Fixed options go first and extra last: arguments {a} with extra {b} gives --sync --app-dir,
    // the folder, a, b.
    options.arguments.insert(options.arguments.begin(), {"--sync", "--app-dir", app()});
    options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
    if (options.workingFolder.empty()) {
        options.workingFolder = root();
    }
    before = snapshotOf(root());
    launchOutcome outcome = launch(std::move(options));
    after = snapshotOf(root());
    return outcome;
}

void faultRun::expectIdleEnd(const launchOutcome& outcome, std::size_t processed, std::size_t failed, int exitStatus,
                             bool reportWritten) const {
    ::testing::Test::RecordProperty("run_ms", static_cast<int>(outcome.took.count()));
    EXPECT_FALSE(outcome.killedAtLimit) << "still running at the limit";
    EXPECT_EQ(outcome.signal, 0) << "ended by a signal";
    EXPECT_EQ(outcome.exitStatus, exitStatus >= 0 ? exitStatus
                                  : failed == 0   ? 0
                                                  : 1)
        << "standard error:\n"
        << outcome.err;
    const std::string tail = summary(processed, failed);
    // The leading line break makes the summary start on its own line. The min keeps the
    // subtraction from wrapping: 1000 bytes print from 600, 150 bytes from 0.
    EXPECT_TRUE(outcome.out.ends_with("\n" + tail))
        << "standard output does not end with the summary; its end:\n"
        << outcome.out.substr(outcome.out.size() - std::min<std::size_t>(outcome.out.size(), 400));
    if (reportWritten) {
        const std::string written = report();
        EXPECT_TRUE(written.ends_with(withCrLf("\n" + tail))) << "the report does not end with the summary";
    }
}

void faultRun::expectTouchedOnly(std::vector<std::string> allowed) const {
    // These paths join the caller's own in a by-value copy, so rows need not list them.
    allowed.push_back("app/quorba.log");
    allowed.push_back("app/processing.quorba.log");
    allowed.push_back("app/.quorba.lock");           // the run lock, made by the first run
    allowed.push_back("app/faults.quorba.failures"); // the files whose commands failed
    const std::vector<std::string> touched = touchedOutside(before, after, allowed);
    std::string list;
    for (const std::string& path : touched) {
        list += "  " + path + "\n";
    }
    EXPECT_TRUE(touched.empty()) << "touched outside the targets:\n" << list;
}

} // namespace quorba::testing
