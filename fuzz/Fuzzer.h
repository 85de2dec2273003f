// What a fuzzer defines, and the few helpers that they share. A crash, a sanitizer's report, a leak, a hang, an
// outsize allocation and a failed Require all count as findings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tarn::Fuzzing {

// Well-formed inputs to start from.
std::vector<std::string> MakeSeeds();
void TestOneInput(std::string_view input);

// Ends the process unless the promise holds.
void Require(bool holds, const char* promise);

// Both take from the front of the input, and give 0 or the empty text once it has run out.
uint8_t TakeByte(std::string_view& input);
std::string_view TakeLine(std::string_view& input);

// The contents of the files below a directory of tests/samples.
std::vector<std::string> ReadSamples(const std::string& directory);

}  // namespace Tarn::Fuzzing
