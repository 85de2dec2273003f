/*
 * Passes a line to the system's shell and unpacks the wait status into an exit code.
 */
#include "tests/e2e/Shell.h"

#include <sys/wait.h>

#include <cstdlib>

namespace Tarn::Testing {

int RunInShell(const std::string& line) {
    const int status = std::system(line.c_str());
    // A shell that a signal ended, or that could not be started, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace Tarn::Testing
