// Writes a tree of COUNT sources for the run benchmarks, about 100 a folder
// in three levels of folders, each source with its target beside it, and
// the same work for GNU make, ninja and quorba:
//   ROOT/tree/dA/dB/dC/fNNN.c and fNNN.o (the target newer: all fresh)
//   ROOT/Makefile, ROOT/build.ninja          fresh: every target up to date
//   ROOT/Makefile.stale, ROOT/stale.ninja    each source to a missing .x, `true`
//   ROOT/app/fresh.quorba.ini, stale.quorba.ini
// usage: bench_run_tree ROOT COUNT
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr long sourceTime = 1600000000;
constexpr long targetTime = sourceTime + 10;

void writeFile(const std::string& path, const std::string& content, long seconds) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::futimens(fd, times);
    ::close(fd);
}

std::string number(long value, int digits) {
    std::string text = std::to_string(value);
    return std::string(text.size() < static_cast<std::size_t>(digits) ? digits - text.size() : 0, '0') + text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::atol(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: bench_run_tree ROOT COUNT\n");
        return 2;
    }
    const std::string root = fs::absolute(argv[1]).lexically_normal().string();
    const long count = std::atol(argv[2]);
    const long perFolder = 100;
    const long leaves = (count + perFolder - 1) / perFolder;
    const long first = std::min(leaves, 10L);
    const long second = std::min((leaves + first - 1) / first, 10L);
    const long third = (leaves + first * second - 1) / (first * second);

    fs::remove_all(root);
    fs::create_directories(root + "/app");

    std::vector<std::string> sources; // relative to root, without ".c"
    long made = 0;
    for (long a = 0; a < first && made < count; ++a)
        for (long b = 0; b < second && made < count; ++b)
            for (long c = 0; c < third && made < count; ++c) {
                const std::string folder = "tree/d" + number(a, 2) + "/d" + number(b, 2) + "/d" + number(c, 2);
                fs::create_directories(root + "/" + folder);
                for (long f = 0; f < perFolder && made < count; ++f, ++made) {
                    const std::string stem = folder + "/f" + number(f, 3);
                    writeFile(root + "/" + stem + ".c", "int x" + std::to_string(made) + ";\n", sourceTime);
                    writeFile(root + "/" + stem + ".o", "", targetTime);
                    sources.push_back(stem);
                }
            }

    std::string makefile = "all:";
    std::string staleMakefile = "all:";
    for (const std::string& stem : sources) {
        makefile += " \\\n " + stem + ".o";
        staleMakefile += " \\\n " + stem + ".x";
    }
    makefile += "\n\n";
    staleMakefile += "\n\n";
    std::string ninja = "rule t\n  command = true\n\n";
    std::string staleNinja = "builddir = stale\nrule t\n  command = true\n\n";
    for (const std::string& stem : sources) {
        makefile += stem + ".o: " + stem + ".c\n\ttrue\n";
        staleMakefile += stem + ".x: " + stem + ".c\n\ttrue\n";
        ninja += "build " + stem + ".o: t " + stem + ".c\n";
        staleNinja += "build " + stem + ".x: t " + stem + ".c\n";
    }
    writeFile(root + "/Makefile", makefile, targetTime);
    writeFile(root + "/Makefile.stale", staleMakefile, targetTime);
    writeFile(root + "/build.ninja", ninja, targetTime);
    writeFile(root + "/stale.ninja", staleNinja, targetTime);

    // "$@." is the path up to the name's first dot: "$@.o" is fNNN.o for fNNN.c.
    const std::string definition = "[parameters]\nroot=" + root + "/tree\n[instructions]\n$(root)//* {\n";
    writeFile(root + "/app/fresh.quorba.ini", definition + "  *.c : old none ( $(root)/$@.o : $(root)/$@ ) true ;\n}\n",
              targetTime);
    writeFile(root + "/app/stale.quorba.ini", definition + "  *.c : old none ( $(root)/$@.x : $(root)/$@ ) true ;\n}\n",
              targetTime);
    std::printf("%ld sources in %ld folders under %s/tree\n", made, leaves, root.c_str());
    return 0;
}
