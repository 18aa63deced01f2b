#include "platform/system.h"

#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quorba::platform {
namespace {

// The program ignores SIGXFSZ so that a full disk fails its own writes as
// values; a command it starts must still get the default, or a command
// that overruns a file-size limit would see write errors no shell gives it.
TEST(StartedCommandRegression, GetsTheDefaultFileSizeSignalEvenWhenThisProgramIgnoresIt) {
    system& sys = realSystem();
    const quorba::testing::tempFolder folder;
    const std::string output = folder / "big";
    const int fd = ::open(output.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);

    struct sigaction previousAction {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previousAction);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    processRequest request;
    request.words = {"head", "-c", "100000", "/dev/zero"};
    request.output = streamTarget::to(fd);
    startResult started = sys.start(request);
    const waitOutcome outcome = started ? (*started)->wait(std::chrono::seconds(10)) : waitOutcome::failed;

    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::sigaction(SIGXFSZ, &previousAction, nullptr);
    ::close(fd);
    ASSERT_TRUE(started) << started.reason();
    EXPECT_EQ(outcome, waitOutcome::ended);
    EXPECT_EQ((*started)->exitStatus(), 128 + SIGXFSZ);
    EXPECT_EQ(std::filesystem::file_size(output), 4096u);
}

} // namespace
} // namespace quorba::platform
