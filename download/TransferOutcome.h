#pragma once

#include <cstdint>
#include <string>

namespace Tarn {

// How a connection slot's last transfer went, from which the choice of address learns.
struct TransferOutcome {
    std::string address;  // empty before the slot's first transfer
    bool succeeded = false;
    uint64_t bytes = 0;
    double seconds = 0;
};

}  // namespace Tarn
