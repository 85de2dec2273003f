#include "core/system/SystemError.h"

namespace Tarn {

Failure FailureFromErrorCode(uint32_t errorCode, std::string_view context) {
    Failure failure = Failure::FromText(SystemErrorText(errorCode));
    failure.WithCode(static_cast<FailureCode>(errorCode));
    if (!context.empty()) PrefixFailureMessage(failure, context);
    return failure;
}

}  // namespace Tarn
