#include "tests/support/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/system/Process.h"
#include "core/system/Uuid.h"

namespace Tarn::Testing {

namespace fs = std::filesystem;

namespace {

// On Windows only the char8_t forms of a path are UTF-8.
fs::path ToPath(const std::string& text) { return std::u8string(text.begin(), text.end()); }

std::string ToText(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

}  // namespace

std::string ReadTestFile(const std::string& path) {
    const std::ifstream file(ToPath(path), std::ios::binary);
    if (!file) throw std::runtime_error("Can't read " + path);
    std::ostringstream contents;
    contents << file.rdbuf();
    return std::move(contents).str();
}

void WriteTestFile(const std::string& path, std::string_view contents) {
    fs::create_directories(ToPath(path).parent_path());
    std::ofstream file(ToPath(path), std::ios::binary);
    if (!(file << contents << std::flush)) throw std::runtime_error("Can't write " + path);
}

void SetWriteTime(const std::string& path, int64_t seconds) {
    const std::chrono::sys_seconds time{std::chrono::seconds(seconds)};
    fs::last_write_time(ToPath(path), std::chrono::file_clock::from_sys(time));
}

FileTree ReadTree(const std::string& directory) {
    FileTree files;
    if (!fs::exists(ToPath(directory))) return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(ToPath(directory))) {
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        files[ToText(entry.path().lexically_relative(ToPath(directory)))] = ReadTestFile(ToText(entry.path()));
    }
    return files;
}

void WriteTree(const std::string& directory, const FileTree& files) {
    for (const auto& [path, contents] : files) WriteTestFile(directory + "/" + path, contents);
}

std::string TestDataPath(const std::string& name) {
    return ToText((ToPath(ProgramDirectory()) / QEL_TEST_DATA / ToPath(name)).lexically_normal());
}

std::string ProgramDirectory() { return ToText(ToPath(GetExecutablePath()).parent_path()); }

TempDirectory::TempDirectory()
    : path_(ToText(fs::temp_directory_path() / ("qel-" + FormatUuidText(CreateUuid()).substr(0, 13)))) {
    fs::create_directory(ToPath(path_));
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    fs::remove_all(ToPath(path_), ignored);
}

}  // namespace Tarn::Testing
