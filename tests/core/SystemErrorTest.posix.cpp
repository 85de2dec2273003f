/*
 * Checks how errno values become failures. Several values can share one FailureCode, so the raw
 * number is kept in the message and in a field of its own.
 */
#include "core/SystemError.h"

#include <cerrno>

#include "tests/support/Assertions.h"

namespace Tarn {
namespace {

using testing::Pair;
using testing::UnorderedElementsAre;

// Each code stands for what happened, so that no number reads as another platform's failure code.
TEST(SystemError, MapsErrnoToTheFailureCodeOfWhatHappened) {
    // ENOTDIR counts as not found because a part of the path is no directory, so nothing can exist
    // below it. Values with no matching code, such as EINVAL, give Unspecified.
    const struct {
        int error;
        FailureCode code;
    } cases[] = {
        {ENOENT, FailureCode::FileNotFound},    {ENOTDIR, FailureCode::FileNotFound},
        {EACCES, FailureCode::AccessDenied},    {EPERM, FailureCode::AccessDenied},
        {ENOSPC, FailureCode::NoDiskSpace},     {EDQUOT, FailureCode::NoDiskSpace},
        {EBUSY, FailureCode::FileLocked},       {ETXTBSY, FailureCode::FileLocked},
        {EWOULDBLOCK, FailureCode::FileLocked}, {EIO, FailureCode::CorruptData},
        {ECANCELED, FailureCode::Cancelled},    {ENOMEM, FailureCode::Unspecified},
        {ETIMEDOUT, FailureCode::Unspecified},  {EINVAL, FailureCode::Unspecified},
    };
    for (const auto& [error, code] : cases) {
        SCOPED_TRACE(error);
        EXPECT_EQ(FailureFromErrorCode(error, "").GetCode(), code);
    }
}

TEST(SystemError, KeepsTheRawCodeInTheMessageAndAField) {
    const Failure failure = MakeErrorCodeFailure(ENOENT, "Error opening {path}", "a");
    EXPECT_EQ(failure.GetCode(), FailureCode::FileNotFound);
    EXPECT_EQ(failure.Message(), "Error opening a: Error code 2: " + SystemErrorText(ENOENT));
    // The two numbers differ: errorCode is the raw ENOENT, 2, while failureCode_int is 4, the
    // number of FileNotFound.
    EXPECT_THAT(failure.GetFields(),
                UnorderedElementsAre(Pair("path", "a"), Pair("errorCode", ENOENT),
                                     Pair("message", SystemErrorText(ENOENT)), Pair("failureCode_int", 4)));
}

}  // namespace
}  // namespace Tarn
