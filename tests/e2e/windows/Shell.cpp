#include "tests/e2e/Shell.h"

#include <cstdlib>

#include "core/text/Unicode.h"

namespace Tarn::Testing {

// The command interpreter takes off the outer quotes.
int RunInShell(const std::string& line) { return _wsystem(Utf8ToWide('"' + line + '"').c_str()); }

}  // namespace Tarn::Testing
