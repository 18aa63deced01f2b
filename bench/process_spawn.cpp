// Starting and waiting for a short command through the process layer, side by
// side with plain posix_spawn + waitpid (the spawn_floor program), in rounds
// that alternate which side goes first.
//   quorba_bench_process [--count N] [--rounds R] [--program NAME]
#include "platform/processPosix.h"
#include "platform/system.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace quorba::platform;
using std::chrono::steady_clock;
namespace fs = std::filesystem;

struct options {
    long count = 1000;
    int rounds = 5;
    std::string program = "true";
};

// Takes the arguments in pairs of name and value; a name without a value or an unknown name fails.
// Text that is no number becomes 0 in atol and atoi, so the last check refuses it together with
// zero and negative values.
bool parse(int argc, char** argv, options& chosen) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const char* value = argv[++i];
        if (name == "--count") {
            chosen.count = std::atol(value);
        } else if (name == "--rounds") {
            chosen.rounds = std::atoi(value);
        } else if (name == "--program") {
            chosen.program = value;
        } else {
            return false;
        }
    }
    return chosen.count > 0 && chosen.rounds > 0;
}

/// Wall time and processor time (ours and our children's) of one round.
struct cost {
    // Stays -1 until a round succeeds; main stops at a wall time of 0 or less.
    double wall = -1; // nanoseconds
    double processor = -1;
};

// User and system time together. For RUSAGE_CHILDREN the kernel counts only children already
// waited for, so a reading belongs after the wait.
double processorNanoseconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e9 + t.tv_usec * 1e3; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// Count starts and waits through the layer, each with its error output in a
/// new file as a file command has it; wall -1 on a failure.
cost layerRound(const options& chosen, const fs::path& errorFile) {
    quorba::platform::system& host = realSystem();
    processRequest request;
    request.words = {chosen.program};
    // The layer works inside this process, so its own time counts along with that of the commands.
    const double processorBefore = processorNanoseconds(RUSAGE_SELF) + processorNanoseconds(RUSAGE_CHILDREN);
    const auto begin = steady_clock::now();
    for (long i = 0; i < chosen.count; ++i) {
        const quorba::model::result<int> fd = host.createFresh(errorFile.string());
        if (!fd) {
            return {};
        }
        // The request is built once and only its error target changes from start to start.
        request.error = streamTarget::to(*fd);
        startResult result = host.start(request);
        // Closed before the result is looked at, so a failed start leaves no descriptor open
        // either.
        host.closeDescriptor(*fd);
        if (!result) {
            std::fprintf(stderr, "%s\n", result.reason().c_str());
            return {};
        }
        // Only the end of the command counts, not its exit status; the floor program ignores the
        // status too.
        if ((*result)->wait(std::chrono::seconds(10)) != waitOutcome::ended) {
            return {};
        }
    }
    cost spent;
    spent.wall = std::chrono::duration<double, std::nano>(steady_clock::now() - begin).count();
    spent.processor = processorNanoseconds(RUSAGE_SELF) + processorNanoseconds(RUSAGE_CHILDREN) - processorBefore;
    return spent;
}

/// The same work by the floor program: the wall time it reports, and its
/// processor time with its children's; wall -1 on a failure.
cost floorRound(const options& chosen, const fs::path& errorFile, const fs::path& report) {
    // The report keeps its path from round to round, so it is emptied here before the floor
    // program writes its nanoseconds to it.
    const int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    processRequest request;
    request.words = {QUORBA_SPAWN_FLOOR, std::to_string(chosen.count), chosen.program, errorFile.string()};
    request.output = streamTarget::to(fd);
    // The floor program is a child, and the commands it waits for are counted with it. The time
    // this process takes to start it is left out.
    const double processorBefore = processorNanoseconds(RUSAGE_CHILDREN);
    startResult result = startPosixProcess(request);
    ::close(fd);
    // The wait has to come before both readings below: the report is complete and the processor
    // time is counted only once the program has ended. The ten minutes cover the whole round, not
    // one start.
    if (!result || (*result)->wait(std::chrono::minutes(10)) != waitOutcome::ended || (*result)->exitStatus() != 0) {
        std::fprintf(stderr, "spawn_floor failed %s\n", result.reason().c_str());
        return {};
    }
    cost spent;
    spent.processor = processorNanoseconds(RUSAGE_CHILDREN) - processorBefore;
    // A report without a number leaves 0 or -1 here, and main takes both for a failure.
    std::ifstream in(report);
    in >> spent.wall;
    return spent;
}

// Takes a copy because it sorts. The list must not be empty, which holds as parse asks for at
// least one round. For 1.0, 1.1, 1.2 and 1.4 the result is (1.1 + 1.2) / 2 = 1.15.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    options chosen;
    if (!parse(argc, argv, chosen)) {
        std::fprintf(stderr, "usage: quorba_bench_process [--count N] [--rounds R] [--program NAME]\n");
        return 2;
    }
    // mkdtemp writes the folder's real name over the six X, so scratch may be made from this
    // string only after the call.
    std::string pattern = (fs::temp_directory_path() / "quorba-bench-process-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = pattern;
    const fs::path errorFile = scratch / "quorba.log";

    std::printf("%ld starts and waits of %s per round, %d rounds\n", chosen.count, chosen.program.c_str(),
                chosen.rounds);
    std::printf("        wall us/start             processor us/start\n");
    std::printf("round   floor    layer   ratio    floor    layer   ratio\n");
    std::vector<double> wallRatios;
    std::vector<double> processorRatios;
    // Turns the nanoseconds of a round into microseconds a start: with 1000 starts, 500,000,000 ns
    // / 1,000,000 gives 500.
    const double perStart = 1000.0 * static_cast<double>(chosen.count);
    for (int round = 0; round < chosen.rounds; ++round) {
        cost floorCost;
        cost layerCost;
        // Each side goes first in every other round, so a drift in the load evens out.
        if (round % 2 == 0) {
            floorCost = floorRound(chosen, errorFile, scratch / "floor");
            layerCost = layerRound(chosen, errorFile);
        } else {
            layerCost = layerRound(chosen, errorFile);
            floorCost = floorRound(chosen, errorFile, scratch / "floor");
        }
        if (floorCost.wall <= 0 || layerCost.wall <= 0) {
            fs::remove_all(scratch);
            return 1;
        }
        // The ratio is taken within a round, where both sides ran close together, and the median
        // then keeps one disturbed round from deciding the result.
        wallRatios.push_back(layerCost.wall / floorCost.wall);
        processorRatios.push_back(layerCost.processor / floorCost.processor);
        std::printf("%5d  %6.1f   %6.1f   %5.3f   %6.1f   %6.1f   %5.3f\n", round + 1, floorCost.wall / perStart,
                    layerCost.wall / perStart, wallRatios.back(), floorCost.processor / perStart,
                    layerCost.processor / perStart, processorRatios.back());
    }
    // Only the wall ratio decides between "met" and "not met", and the exit status is 0 in both
    // cases.
    const double wallRatio = median(wallRatios);
    std::printf("ratio layer/floor, median of the rounds: wall %.3f, processor %.3f (target <= 1.10: %s)\n", wallRatio,
                median(processorRatios), wallRatio <= 1.10 ? "met" : "not met");
    fs::remove_all(scratch);
    return 0;
}
