// Real files for tests, reached apart from the product's own file system. Paths are absolute UTF-8 with "/".
// Whatever goes wrong here throws, and so fails the test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Tarn::Testing {

// The contents of files, by their path below some directory.
using FileTree = std::map<std::string, std::string>;

std::string ReadTestFile(const std::string& path);
// Creates the directories above it too.
void WriteTestFile(const std::string& path, std::string_view contents);
// In seconds since 1970.
void SetWriteTime(const std::string& path, int64_t seconds);

// Every regular file below the directory; none when it doesn't exist.
FileTree ReadTree(const std::string& directory);
void WriteTree(const std::string& directory, const FileTree& files);

// A file of tests/samples.
std::string TestDataPath(const std::string& name);
// The directory of the running test program, where the build puts every program and library.
std::string ProgramDirectory();

// A new, empty directory that is removed with all it holds.
class TempDirectory {
public:
    TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory();

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& relativePath) const { return path_ + "/" + relativePath; }

private:
    std::string path_;
};

}  // namespace Tarn::Testing
