#pragma once

#include <string>

namespace Tarn::Testing {

// Has the system's shell run the line, and returns the exit status.
int RunInShell(const std::string& line);

}  // namespace Tarn::Testing
