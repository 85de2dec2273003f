// A library that someone has left where a program might take it for its own: once loaded, it writes "loaded" into
// the file that QEL_PLANTED_MARK names.

#include <cstdio>
#include <cstdlib>

namespace {

[[gnu::constructor]] void MarkLoaded() {
    const char* const mark = std::getenv("QEL_PLANTED_MARK");
    if (!mark) return;
    if (std::FILE* const file = std::fopen(mark, "w")) {
        std::fputs("loaded", file);
        std::fclose(file);
    }
}

}  // namespace
