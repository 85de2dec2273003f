#include "plugin/MoveFileReplacing.h"

#include "tests/support/Assertions.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

using Client::QelPatch::MoveFileReplacing;

// The raw system codes for these are 2 and 5 on Windows, which are other failure codes.
TEST(MoveFileReplacing, FailsWithTheCodeOfWhatHappened) {
    const TempDirectory directory;
    const std::string root = directory.Path();
    WriteTestFile(root + "/folder/inside", "kept");

    EXPECT_FAILS(MoveFileReplacing(root + "/missing", root + "/target"), FailureCode::FileNotFound);
    WriteTestFile(root + "/file", "moved");
    const Maybe<void> ontoFolder = MoveFileReplacing(root + "/file", root + "/folder");
    EXPECT_FAILS(ontoFolder, FailureCode::AccessDenied);
    EXPECT_NE(ontoFolder.GetFailure().GetFields().Find("errorCode"), nullptr);
    EXPECT_EQ(ReadTestFile(root + "/file"), "moved");
}

}  // namespace
}  // namespace Tarn::Testing
