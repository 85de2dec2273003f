/*
 * Gives each test a temporary directory of its own and a file system on the real disk.
 */
#pragma once

#include "data/PatchDiskFileSystem.h"
#include "data/ScopedFile.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {

class DiskFileSystem : public testing::Test {
protected:
    TempDirectory dir;
    PatchDiskFileSystem fs;
};

}  // namespace Tarn::Testing
