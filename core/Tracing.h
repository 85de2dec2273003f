// Event Tracing for Windows. Nothing depends on it, and on other systems it does nothing.
#pragma once

#include <cstdint>

namespace Tarn {

// Registers the library's providers until it is unloaded, and names the calling thread "Main thread" to a trace
// controller that is listening. Meant for static initialisation; only the first call counts.
void StartTracing();

// What a trace controller has asked of one provider.
struct TraceFilter {
    bool enabled = false;
    uint8_t level = 0;
    uint64_t matchAnyKeywords = 0;
    uint64_t matchAllKeywords = 0;

    bool Admits(uint8_t eventLevel, uint64_t keywords) const {
        const bool keywordsMatch = (keywords & matchAnyKeywords) != 0 && (matchAllKeywords & ~keywords) == 0;
        return enabled && (level == 0 || eventLevel <= level) && (keywords == 0 || keywordsMatch);
    }
};

}  // namespace Tarn
