#include "tests/support/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/system/Process.h"
#include "core/system/Uuid.h"

namespace Tarn::Testing {

namespace fs = std::filesystem;

std::string ReadTestFile(const std::string& path) {
    const std::ifstream file(fs::path(path), std::ios::binary);
    if (!file) throw std::runtime_error("Can't read " + path);
    std::ostringstream contents;
    contents << file.rdbuf();
    return std::move(contents).str();
}

void WriteTestFile(const std::string& path, std::string_view contents) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream file(fs::path(path), std::ios::binary);
    if (!(file << contents << std::flush)) throw std::runtime_error("Can't write " + path);
}

FileTree ReadTree(const std::string& directory) {
    FileTree files;
    if (!fs::exists(directory)) return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        files[entry.path().lexically_relative(directory).generic_string()] = ReadTestFile(entry.path().string());
    }
    return files;
}

void WriteTree(const std::string& directory, const FileTree& files) {
    for (const auto& [path, contents] : files) WriteTestFile(directory + "/" + path, contents);
}

std::string TestDataPath(const std::string& name) {
    return (fs::path(ProgramDirectory()) / QEL_TEST_DATA / name).lexically_normal().generic_string();
}

std::string ProgramDirectory() { return fs::path(GetExecutablePath()).parent_path().generic_string(); }

TempDirectory::TempDirectory()
    : path_((fs::temp_directory_path() / ("qel-" + FormatUuidText(CreateUuid()).substr(0, 13))).generic_string()) {
    fs::create_directory(path_);
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace Tarn::Testing
