/*
 * Reads and writes whole files and directory trees through the standard library. ReadTree and
 * WriteTree go through the functions for single files and share one form, contents by relative
 * path, so a written tree can be compared with what is read back. Paths come in as UTF-8 text and
 * are converted at each call.
 */
#include "tests/support/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/NativePath.h"
#include "core/Process.h"
#include "core/Uuid.h"

namespace Tarn::Testing {

namespace fs = std::filesystem;

std::string ReadTestFile(const std::string& path) {
    const std::ifstream file(NativePath(path), std::ios::binary);
    if (!file) throw std::runtime_error("Can't read " + path);
    std::ostringstream contents;
    // An empty file sets the fail bit of contents, which does no harm: the text is still empty.
    contents << file.rdbuf();
    return std::move(contents).str();
}

void WriteTestFile(const std::string& path, std::string_view contents) {
    fs::create_directories(NativePath(path).parent_path());
    std::ofstream file(NativePath(path), std::ios::binary);
    // Flushed here because the destructor would swallow a failing write.
    if (!(file << contents << std::flush)) throw std::runtime_error("Can't write " + path);
}

void SetWriteTime(const std::string& path, int64_t seconds) {
    const std::chrono::sys_seconds time{std::chrono::seconds(seconds)};
    // The file clock may count from another epoch than 1970, hence the conversion.
    fs::last_write_time(NativePath(path), std::chrono::file_clock::from_sys(time));
}

FileTree ReadTree(const std::string& directory) {
    FileTree files;
    if (!fs::exists(NativePath(directory))) return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(NativePath(directory))) {
        // is_regular_file follows links, so a link to a file has to be ruled out first.
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        files[PathText(entry.path().lexically_relative(NativePath(directory)))] = ReadTestFile(PathText(entry.path()));
    }
    return files;
}

void WriteTree(const std::string& directory, const FileTree& files) {
    for (const auto& [path, contents] : files) WriteTestFile(directory + "/" + path, contents);
}

std::string TestDataPath(const std::string& name) {
    return PathText((NativePath(ProgramDirectory()) / QEL_TEST_DATA / NativePath(name)).lexically_normal());
}

std::string ProgramDirectory() { return PathText(NativePath(GetExecutablePath()).parent_path()); }

TempDirectory::TempDirectory()
    : path_(PathText(fs::temp_directory_path() / ("qel-" + FormatUuidText(CreateUuid()).substr(0, 13)))) {
    fs::create_directory(NativePath(path_));
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    // The overload with an error code, because an exception leaving a destructor would end the
    // program.
    fs::remove_all(NativePath(path_), ignored);
}

}  // namespace Tarn::Testing
