#include "tests/faults/faultFixture.h"

#include "platform/system.h"

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace quorba::testing {
namespace {

// Ten thousand commands in one run, the process watched through /proc all
// along: descriptors and memory stay flat, every child is reaped.
class ManyCommands : public faultRun {};

std::size_t median(std::vector<std::size_t> values) {
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

TEST_F(ManyCommands, TenThousandCommandsLeaveNoDescriptorMemoryOrZombieBehind) {
    constexpr int folders = 100;
    constexpr int perFolder = 100;
    for (int f = 0; f < folders; ++f) {
        folder.makeFolder("tree/d" + std::to_string(f));
        for (int i = 0; i < perFolder; ++i) {
            const std::string path = folder / ("tree/d" + std::to_string(f) + "/f" + std::to_string(i) + ".txt");
            ::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0644));
        }
    }
    // Every other command writes a line, so captures and failures are part of it.
    writeDefinition("[instructions]\n@R/tree/* {\n"
                    "  *[02468].txt : none ( @R/none/$@ : ) true ;\n"
                    "  *.txt : none ( @R/none/$@ : ) sh -c 'echo $0 >&2' $@ ;\n}\n");
    launchOptions options;
    options.sampleEvery = std::chrono::milliseconds(100);
    options.limit = std::chrono::seconds(300);
    const launchOutcome outcome = sync(options);

    constexpr std::size_t total = folders * perFolder;
    expectIdleEnd(outcome, total, total / 2);
    expectTouchedOnly({});

    // Memory early and late in the run, away from its start-up and from the
    // report written at its end.
    const std::vector<processSample>& samples = outcome.samples;
    ASSERT_GE(samples.size(), 10u) << "too short a run to watch";
    const std::size_t n = samples.size();
    std::vector<std::size_t> earlyRss, lateRss, descriptors;
    std::size_t maxZombies = 0;
    std::size_t maxChildren = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (samples[i].descriptors == 0) {
            continue; // the process was already gone
        }
        if (i >= n / 10 && i < 3 * n / 10) {
            earlyRss.push_back(samples[i].residentKb);
        }
        if (i >= 7 * n / 10 && i < 9 * n / 10) {
            lateRss.push_back(samples[i].residentKb);
        }
        descriptors.push_back(samples[i].descriptors);
        maxZombies = std::max(maxZombies, samples[i].zombies);
        maxChildren = std::max(maxChildren, samples[i].children);
    }
    const std::size_t minFd = *std::min_element(descriptors.begin(), descriptors.end());
    const std::size_t maxFd = *std::max_element(descriptors.begin(), descriptors.end());
    const std::size_t early = median(earlyRss);
    const std::size_t late = median(lateRss);
    std::printf("%zu commands in %lld ms (%zu samples): descriptors %zu..%zu, resident %zu kB early, %zu kB late, "
                "peak %ld kB, at most %zu children, %zu zombies\n",
                total, static_cast<long long>(outcome.took.count()), samples.size(), minFd, maxFd, early, late,
                outcome.peakResidentKb, maxChildren, maxZombies);
    RecordProperty("descriptors_min", static_cast<int>(minFd));
    RecordProperty("descriptors_max", static_cast<int>(maxFd));
    RecordProperty("resident_kb_early", static_cast<int>(early));
    RecordProperty("resident_kb_late", static_cast<int>(late));

    // One command at a time: its output file and its wait descriptor at most,
    // and each walker the one folder it lists.
    const std::size_t walkers = std::min(platform::processorCount(), 8u);
    EXPECT_LE(maxFd, minFd + 3 + walkers);
#if !defined(__SANITIZE_ADDRESS__)
    // The log grows by some 400 kB over the run; nothing else may. (Under
    // AddressSanitizer freed memory waits in quarantine, and its leak check
    // at the end speaks instead.)
    EXPECT_LT(late, early + 4096);
#endif
    // A child that just ended may be seen before it is reaped, never a pile of them.
    EXPECT_LE(maxZombies, 1u);
    EXPECT_LE(maxChildren, 2u);
}

} // namespace
} // namespace quorba::testing
