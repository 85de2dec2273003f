// Files of the container formats, and cutting files in memory; link qel_test_containers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/PatchRecords.h"
#include "update/chunking/ChunkingEngine.h"

namespace Tarn::Testing {

using Entries = std::vector<std::string>;

// Each holds the entries in order and back to back; those with an index list them in another order.

struct PakLayout {
    uint32_t version = 7;
    bool longFooter = false;
    std::string key;  // encrypts the index
};
std::string MakePak(const Entries& entries, const PakLayout& layout = {});

std::string MakeWad(const Entries& entries, uint8_t version = 3);

struct UnityLayout {
    bool lz4 = false;
    bool metadataAtEnd = false;
};
std::string MakeUnityArchive(const Entries& blocks, const UnityLayout& layout = {});

std::string MakeSection(std::string_view tag, std::string_view data);
std::string MakeRiff(const Entries& sections);
// Every entry becomes a RIFF file of one section, followed by 4 bytes of padding.
std::string MakeSoundBank(const Entries& entries);

// The NT headers are at 64, and all headers end at 400. An empty signature leaves the file unsigned.
std::string MakePe(std::string_view image, std::string_view signature, bool pe32Plus = false);

// The chunks that the registry's chunkers find, with path ID 0. Throws when one of them reads past the end.
Maybe<std::vector<ChunkRecord>> ChunkBytes(std::string_view file, uint8_t format, const ChunkingParameters& parameters,
                                           std::string_view key = {});

}  // namespace Tarn::Testing
