// A run of one of the built programs, as a user starts it from a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/Shell.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {

struct HostRun {
    int status = -1;
    std::string out;
    std::string errors;
};

// Its outputs go to OUTPUTS.out and OUTPUTS.errors. The launcher, such as "timeout -s TERM 2 ", goes before it.
inline HostRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& outputs, const std::string& launcher = "") {
    const auto quote = [](const std::string& text) { return '"' + text + '"'; };
    std::string line = launcher + quote(ProgramDirectory() + "/" + program);
    for (const std::string& argument : arguments) line += " " + quote(argument);
    const int status = RunInShell(line + " >" + quote(outputs + ".out") + " 2>" + quote(outputs + ".errors"));
    return {status, ReadTestFile(outputs + ".out"), ReadTestFile(outputs + ".errors")};
}

// Whether it ended with the status and the text in the output that the status goes with: standard error for 1.
inline testing::AssertionResult EndedWith(const HostRun& run, int status, std::string_view text) {
    const std::string& output = status == 1 ? run.errors : run.out;
    if (run.status == status && output.find(text) != std::string::npos) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << run.status << "\n" << run.out << run.errors;
}

}  // namespace Tarn::Testing
