// What the test servers need of the system. Under Wine, "Unix" is the system that Wine runs on.
#pragma once

#include <string>

namespace Tarn::Testing {

// Makes a write to a closed socket fail on this thread, where it would end the process.
void BlockBrokenPipeSignal();

// The name by which Unix programs know a file.
std::string ToUnixPath(const std::string& path);

// Starts bash on the script in a session of its own, out of reach of the signals that end a test, and returns.
void StartDetachedScript(const std::string& path);

}  // namespace Tarn::Testing
