/*
 * Makes repeatable pseudo-random bytes and polls conditions against a steady clock.
 */
#include "tests/support/TestData.h"

#include <random>
#include <thread>

#include "core/Bytes.h"
#include "core/Clock.h"

namespace Tarn::Testing {

std::string RandomBytes(size_t size, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes;
    // Whole words of 8 bytes are added, so size 10 grows to 16 before it is cut.
    bytes.reserve(size + sizeof(uint64_t));
    while (bytes.size() < size) AppendLittleEndian<uint64_t>(bytes, random());
    bytes.resize(size);
    return bytes;
}

bool Eventually(const std::function<bool()>& condition) {
    const SteadyTime deadline = SteadyNow() + std::chrono::seconds(60);
    while (!condition()) {
        // Checked only after the condition has failed, so it is tried at least once.
        if (SteadyNow() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace Tarn::Testing
