/*
 * Connects libFuzzer to the one fuzzer linked with it: seeds are written at the start, then each
 * input is passed to its test. The helpers cut inputs into parts, load samples and turn a broken
 * promise into a crash.
 */
#include "fuzz/Fuzzer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/TestFiles.h"

namespace Tarn::Fuzzing {

void Require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "Broken promise: %s\n", promise);
    std::abort();
}

uint8_t TakeByte(std::string_view& input) {
    if (input.empty()) return 0;
    const auto byte = static_cast<uint8_t>(input.front());
    input.remove_prefix(1);
    return byte;
}

std::string_view TakeLine(std::string_view& input) {
    const std::string_view line = input.substr(0, input.find('\n'));
    // Drops the line break too, if there is one: "ab\ncd" gives "ab" and leaves "cd", whose
    // missing break the minimum allows for.
    input.remove_prefix(std::min(line.size() + 1, input.size()));
    return line;
}

std::vector<std::string> ReadSamples(const std::string& directory) {
    std::vector<std::string> samples;
    for (const auto& [path, contents] : Testing::ReadTree(Testing::TestDataPath(directory))) {
        samples.push_back(contents);
    }
    return samples;
}

// When the last argument is a corpus directory, the seeds go there before libFuzzer reads it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Without arguments this is the program's own path, which is no directory, so nothing is
    // written.
    const std::string corpus = (*argv)[*argc - 1];
    if (!std::filesystem::is_directory(corpus)) return 0;
    int number = 0;
    for (const std::string& seed : MakeSeeds())
        Testing::WriteTestFile(corpus + "/seed" + std::to_string(++number), seed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TestOneInput({reinterpret_cast<const char*>(data), size});
    return 0;
}

}  // namespace Tarn::Fuzzing
