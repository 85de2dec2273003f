// Entry header.
// The rows of the patch database.
#pragma once

#include <cstdint>
#include <string>

namespace Tarn {

// A file of the install as it was last written.
struct FileRecord {
    uint64_t pathId = 0;
    std::string path;  // relative to the install; read from a database it is outside input (see IsSafeRelativePath)
    uint64_t size = 0;
    uint64_t timestamp = 0;  // the file's FileAttributes::lastWriteTime
    uint32_t permissions = 0;
    std::string symlink;  // the target; empty for a regular file

    // How the file was cut into chunks.
    uint8_t chunkingVersion = 0;
    uint32_t minChunkSize = 0;
    uint32_t chunkSize = 0;
    uint32_t maxChunkSize = 0;
    uint8_t type = 0;

    bool operator==(const FileRecord&) const = default;
};

// A chunk that a file holds.
struct ChunkRecord {
    uint64_t pathId = 0;
    uint64_t offset = 0;
    uint64_t id = 0;
    uint32_t size = 0;  // uncompressed

    bool operator==(const ChunkRecord&) const = default;
};

}  // namespace Tarn
