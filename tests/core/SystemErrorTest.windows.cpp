/*
 * Checks how Windows error codes become failures. Several codes can share one FailureCode, so the
 * raw number stays available in the message and in a field.
 */
#include "core/SystemError.h"

#include <windows.h>

#include "tests/support/Assertions.h"

namespace Tarn {
namespace {

using testing::Pair;
using testing::UnorderedElementsAre;

// Each code stands for what happened, so that no number reads as another failure code.
TEST(SystemError, MapsWindowsCodesToTheFailureCodeOfWhatHappened) {
    // ERROR_USER_MAPPED_FILE counts as locked because a mapping of the file is still open, which
    // blocks the change much as a sharing violation does. Codes with no matching entry, such as
    // ERROR_TIMEOUT, give Unspecified.
    const struct {
        DWORD error;
        FailureCode code;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, FailureCode::FileNotFound},  {ERROR_PATH_NOT_FOUND, FailureCode::FileNotFound},
        {ERROR_ACCESS_DENIED, FailureCode::AccessDenied},   {ERROR_SHARING_VIOLATION, FailureCode::FileLocked},
        {ERROR_LOCK_VIOLATION, FailureCode::FileLocked},    {ERROR_USER_MAPPED_FILE, FailureCode::FileLocked},
        {ERROR_HANDLE_DISK_FULL, FailureCode::NoDiskSpace}, {ERROR_DISK_FULL, FailureCode::NoDiskSpace},
        {ERROR_OPERATION_ABORTED, FailureCode::Cancelled},  {ERROR_IO_DEVICE, FailureCode::CorruptData},
        {ERROR_FILE_CORRUPT, FailureCode::CorruptData},     {ERROR_DISK_CORRUPT, FailureCode::CorruptData},
        {ERROR_INVALID_HANDLE, FailureCode::Unspecified},   {ERROR_TIMEOUT, FailureCode::Unspecified},
    };
    for (const auto& [error, code] : cases) {
        SCOPED_TRACE(error);
        EXPECT_EQ(FailureFromErrorCode(error, "").GetCode(), code);
    }
}

TEST(SystemError, KeepsTheRawCodeInTheMessageAndAField) {
    const Failure failure = MakeErrorCodeFailure(ERROR_ACCESS_DENIED, "Error opening {path}", "a");
    EXPECT_EQ(failure.GetCode(), FailureCode::AccessDenied);
    // Windows words this text in the system's language, so the expected part comes from
    // SystemErrorText and not from a literal.
    EXPECT_EQ(failure.Message(), "Error opening a: Error code 5: " + SystemErrorText(ERROR_ACCESS_DENIED));
    // errorCode is the raw 5, while failureCode_int is 3, the number of AccessDenied.
    EXPECT_THAT(failure.GetFields(), UnorderedElementsAre(Pair("path", "a"), Pair("errorCode", 5),
                                                          Pair("message", SystemErrorText(ERROR_ACCESS_DENIED)),
                                                          Pair("failureCode_int", 3)));
}

}  // namespace
}  // namespace Tarn
