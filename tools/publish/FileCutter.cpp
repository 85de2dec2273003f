/*
 * Cuts the files of a release into chunks in parallel, each with a chunker picked by the file's
 * set format or its first bytes. CutFiles shares one constant registry among the workers, while
 * Cut makes an engine for each file and CutAs gathers the chunks that it reports. The results keep
 * pointers to the SourceFile entries, so the ReleaseSource must outlive them and its list must not
 * change.
 */
#include "tools/publish/FileCutter.h"

#include <algorithm>

#include "tools/publish/Parallel.h"
#include "update/chunking/ChunkingEngine.h"

namespace Tarn::Publish {
namespace {

// The length of "UnityFS", the longest signature below; a longer one could never match unless this
// grows with it.
constexpr size_t kMaxSignatureSize = 7;
constexpr std::pair<std::string_view, ChunkerFormat> kSignatures[] = {{"MZ", kPeFormat},
                                                                      {"TW", kWadFormat},
                                                                      {"RIFF", kRiffFormat},
                                                                      {"BKHD", kWwiseBankFormat},
                                                                      {"UnityFS", kUnityArchiveFormat}};

Maybe<uint8_t> GuessFormat(const SourceFile& file, const ReadAt& read) {
    if (file.format) return *file.format;
    // A file of 3 bytes gives a start of 3 bytes, which can match "MZ" but not "RIFF".
    std::string start(static_cast<size_t>(std::min<uint64_t>(file.Size(), kMaxSignatureSize)), '\0');
    TARN_TRY(read(0, start));
    for (const auto& [signature, format] : kSignatures) {
        if (start.starts_with(signature)) return format;
    }
    return kPakFormat;  // its signature is in a footer, which its chunker looks for first
}

Maybe<CutFile> CutAs(ChunkingEngine& engine, const SourceFile& file, const ReadAt& read, uint8_t format) {
    CutFile cut = {&file, format};
    const auto chunkFound = [&](uint64_t id, uint64_t offset, uint32_t size) -> Maybe<void> {
        if (cut.chunks.empty() && offset != 0) return Failure("The chunker leaves out the start of the file");
        cut.chunks.push_back({&file, offset, id, size});
        return kSuccess;
    };
    TARN_TRY(engine.ChunkFileContent(file.Size(), format, read, chunkFound));
    return cut;
}

Maybe<CutFile> Cut(PatchFileSystem& fileSystem, const SourceFile& file, const ChunkerRegistry& registry,
                   const ChunkingParameters& parameters) {
    // An empty file gets no chunks and is not opened.
    if (file.Size() == 0) return CutFile{&file, file.format.value_or(kPlainFormat)};
    TARN_ASSIGN(const ReadAt read, OpenSourceFile(fileSystem, file));
    TARN_ASSIGN(const uint8_t format, GuessFormat(file, read));
    ChunkingEngine engine(registry, parameters, file.key);
    if (Maybe<CutFile> cut = CutAs(engine, file, read, format)) return cut;
    // Starts a new CutFile, so chunks found before the refusal are dropped. A failed read also
    // leads here, and is reported if it fails again.
    return CutAs(engine, file, read, kPlainFormat);
}

}  // namespace

Maybe<std::vector<CutFile>> CutFiles(PatchFileSystem& fileSystem, const ReleaseSource& source,
                                     const ChunkingParameters& parameters) {
    const ChunkerRegistry registry = CreateChunkerRegistry();
    return MapInParallel(std::span(source.files), [&](const SourceFile& file) -> Maybe<CutFile> {
        TARN_ASSIGN(CutFile cut, Cut(fileSystem, file, registry, parameters), "Error reading {path}", file.path);
        return cut;
    });
}

}  // namespace Tarn::Publish
