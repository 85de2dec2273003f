#include "core/SystemError.h"

namespace Tarn {

Failure FailureFromErrorCode(uint32_t errorCode, std::string_view context) {
    // Signed, as the system's own tools print a Windows code; an errno is small either way.
    Failure failure = MakeFailure(SystemErrorFailureCode(errorCode), "Error code {errorCode}: {message}",
                                  static_cast<int32_t>(errorCode), SystemErrorText(errorCode));
    if (!context.empty()) PrefixFailureMessage(failure, context);
    return failure;
}

}  // namespace Tarn
