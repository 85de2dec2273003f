// The input is a manifest file or, without the magic, a body that is packed first: no mutation of a file would get past
// its hash.
#include "data/Path.h"
#include "data/ReleaseManifest.h"
#include "fuzz/Fuzzer.h"
#include "tools/publish/ManifestWriter.h"

namespace Tarn::Fuzzing {
namespace {

// What users of a loaded manifest may rely on without checking again. It runs only on manifests
// that the loader has accepted.
void CheckPromises(const ReleaseManifest& manifest) {
    Require(manifest.FindChunkingParameterSet(0) != nullptr, "There is a parameter set 0");
    for (const FileHeader* file : manifest.GetFiles()) {
        Require(IsSafeRelativePath(manifest.GetFilePath(*file)), "A file stays inside the install");
        // Key id 0 needs no entry in the manifest; any other id must be found.
        Require(file->key_id() == 0 || manifest.FindKey(file->key_id()), "A file's key exists");
        for (const ManifestChunk* chunk : manifest.GetFileChunks(*file)) {
            Require(chunk && manifest.FindChunkBundle(chunk->id), "A file's chunk lies in a bundle");
        }
    }
    for (const DirectoryHeader* directory : manifest.GetDirectories()) {
        const std::string path = manifest.GetDirectoryPath(directory->id());
        // A directory's path may be empty, while a file's path gets no such exception above.
        Require(path.empty() || IsSafeRelativePath(path), "A directory stays inside the install");
    }
}

}  // namespace

std::vector<std::string> MakeSeeds() {
    std::vector<std::string> seeds = ReadSamples("findings/manifest");
    for (const std::string& file : ReadSamples("samples/cdn/releases")) {
        // The result is used unchecked, so each sample must be a file that unpacks.
        const UnpackedManifest unpacked = *UnpackManifestFile({}, file);
        seeds.push_back(file);
        // Built with an explicit length, as the body is binary and may hold zero bytes. This seed
        // leads mutations to the branch that packs its input.
        seeds.emplace_back(reinterpret_cast<const char*>(unpacked.body.get()), unpacked.header.uncompressedSize);
    }
    return seeds;
}

void TestOneInput(std::string_view input) {
    const std::string file =
        input.starts_with(kManifestMagic) ? std::string(input) : Publish::PackManifestFile(input, nullptr)->bytes;
    // The promises must hold with and without verification of the body, so the loader's other
    // checks have to suffice for them.
    for (const bool trusting : {false, true}) {
        const auto manifest = LoadReleaseManifestFromMemory({.skipBodyVerification = trusting}, file);
        if (manifest) CheckPromises(**manifest);
    }
}

}  // namespace Tarn::Fuzzing
