/*
 * Times the parser of instruction text, two ways of wildcard matching and the replacement of line
 * ends, on inputs built in memory. Each benchmark builds its input before its timing loop, so that
 * work stays out of the figures. The two wildcard benchmarks take the same names and the same
 * pattern numbers, so their rows compare a match from the pattern's text with one from a compiled
 * pattern. Results pass through DoNotOptimize, without which the compiler could drop the work
 * being timed.
 */
#include "model/processingInstruction.h"
#include "model/textHelpers.h"
#include "model/wildcardPattern.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace quorba::model;

// 1 MB: 10,000 instructions of 100 bytes, over several CR LF lines,
// indented by tabs.
std::string instructionText() {
    std::string text;
    for (int i = 0; i < 10'000; ++i) {
        std::string one = "d:\\www\\s" + std::to_string(i % 1000) + "\\*\\\r\n{\r\n";
        one += "\t*.txt\t: old none\t( $@.bak : $@ ) copy $@ $@.bak";
        const std::string end = " ;\r\n}\r\n";
        // The text so far takes at most 67 bytes and the end 7, so this pads to 93 with blanks and
        // cuts nothing.
        one.resize(100 - end.size(), ' ');
        text += one + end;
    }
    return text;
}

// Names as a folder holds them: words, digits, a few extensions.
std::vector<std::string> fileNames() {
    const char* stems[] = {"index", "report_2024", "IMG_0042", "main", "README", "notes-draft", "data.backup"};
    const char* extensions[] = {".txt", ".html", ".c", ".jpg", ".tar.gz", ".TXT", ".md", ""};
    // The fixed seed gives both wildcard benchmarks the same names. At most 7 * 1000 * 8 = 56,000
    // of the million differ.
    std::mt19937 random(1);
    std::vector<std::string> names;
    names.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i) {
        names.push_back(std::string(stems[random() % 7]) + std::to_string(random() % 1000) + extensions[random() % 8]);
    }
    return names;
}

void BM_ParseInstructionText(benchmark::State& state) {
    const std::string text = instructionText();
    std::size_t taken = 0;
    for (auto _ : state) {
        // A new vector in each pass, so its growth and release are part of the time.
        std::vector<processingInstruction> instructions;
        parseInstructionText(text, instructions, PathStyle::windows());
        benchmark::DoNotOptimize(instructions.data());
        taken = instructions.size();
    }
    state.counters["instructions"] = static_cast<double>(taken);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseInstructionText)->Unit(benchmark::kMillisecond);

// "*.txt" as the run uses it; then patterns that take the general path.
const char* const patterns[] = {"*.txt", "*.t?t", "[a-z]*_#*.t?t"};

void BM_MatchesWildcardMillionNames(benchmark::State& state) {
    const std::vector<std::string> names = fileNames();
    const char* pattern = patterns[state.range(0)];
    state.SetLabel(pattern);
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const std::string& name : names) {
            hits += matchesWildcard(name, pattern).valueOr(false) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}
// The range holds the indexes of patterns: a longer array needs a higher end here.
BENCHMARK(BM_MatchesWildcardMillionNames)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_WildcardPatternMillionNames(benchmark::State& state) {
    const std::vector<std::string> names = fileNames();
    state.SetLabel(patterns[state.range(0)]);
    // Compiled once outside the loop, so only the matching is timed.
    const wildcardPattern pattern = *wildcardPattern::compile(patterns[state.range(0)]);
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const std::string& name : names) {
            hits += pattern.matches(name) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_WildcardPatternMillionNames)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ReplaceAllLineEnds(benchmark::State& state) {
    const std::string text = instructionText();
    for (auto _ : state) {
        // The replacement changes its argument, so each pass needs a new copy, and the time
        // includes making it. Four line ends in each instruction shrink the copy from 1,000,000 to
        // 960,000 bytes.
        std::string copy = text;
        replaceAll(copy, "\r\n", " ");
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReplaceAllLineEnds)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
