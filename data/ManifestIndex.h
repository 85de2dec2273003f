// Entry header.
// The look-up tables over a manifest's body, which ReleaseManifest builds once and queries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "generated/ManifestBody_generated.h"

namespace Tarn {

// Tag IDs run from 1 to this: tag n is bit n - 1 of a tag mask.
inline constexpr uint8_t kMaxTagId = 64;

// An absent string or vector reads as empty.
inline std::string_view ToView(const flatbuffers::String* text) { return text ? text->string_view() : ""; }
inline std::string_view ToView(const flatbuffers::Vector<uint8_t>* bytes) {
    return bytes ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : "";
}

// The IDs of a file's chunks. The verifier lets their vector be aligned to 4 bytes, which its own accessors don't
// allow.
std::vector<uint64_t> GetChunkIds(const FileHeader& file);

// A chunk and where its compressed data lies. Of several bundles that list it, this is the first.
struct ManifestChunk {
    uint64_t id = 0;
    uint64_t bundleId = 0;
    uint64_t bundleOffset = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
};

// The record with that ID in a list sorted by ID (the first of several), or null.
template <class Record>
const Record* FindById(const std::vector<Record>& sorted, uint64_t id) {
    const auto found = std::ranges::lower_bound(sorted, id, {}, &Record::id);
    return found != sorted.end() && found->id == id ? &*found : nullptr;
}

// One vector of the body: its tables in body order, and by ID.
template <class Table>
class TableIndex {
public:
    struct Record {
        uint64_t id;
        const Table* table;
        size_t position;  // in body order
    };

    explicit TableIndex(const flatbuffers::Vector<flatbuffers::Offset<Table>>* tables) {
        if (!tables) return;
        inBodyOrder_.assign(tables->begin(), tables->end());
        byId_.reserve(inBodyOrder_.size());
        for (const Table* table : inBodyOrder_) byId_.push_back({table->id(), table, byId_.size()});
        std::ranges::stable_sort(byId_, {}, &Record::id);
    }

    std::span<const Table* const> All() const { return inBodyOrder_; }
    std::span<const Record> ById() const { return byId_; }

    const Table* Find(uint64_t id) const {
        const Record* record = FindById(byId_, id);
        return record ? record->table : nullptr;
    }

    // Of a table that exists.
    size_t PositionOf(uint64_t id) const { return FindById(byId_, id)->position; }

    // A table with the lowest ID that occurs twice, or null.
    const Table* FindDuplicate() const {
        const auto found = std::ranges::adjacent_find(byId_, {}, &Record::id);
        return found != byId_.end() ? found->table : nullptr;
    }

private:
    std::vector<const Table*> inBodyOrder_;
    std::vector<Record> byId_;
};

struct ManifestIndex {
    TableIndex<BundleHeader> bundles;
    std::vector<ManifestChunk> chunks;  // sorted by ID, each once
    TableIndex<TagHeader> tags;
    TableIndex<KeyHeader> keys;
    TableIndex<ChunkingParameterSetHeader> parameterSets;
    TableIndex<FileHeader> files;
    TableIndex<DirectoryHeader> directories;
};

// Indexes a body whose bounds have been verified. The index points into it.
ManifestIndex IndexManifestBody(const ManifestBody& body);

}  // namespace Tarn
