#include "TarnPatching/Update/chunking/ChunkingContext.h"

#include "TarnPatching/Data/release/ChunkId.h"
#include "TarnPatching/Update/chunking/CutPoint.h"

namespace Tarn {

Maybe<void> ValidateChunkingParameters(const ChunkingParameters& parameters) {
    const auto [version, minimum, average, maximum] = parameters;
    if (version == 0 || version > kLatestChunkingVersion) {
        return MakeFailure(FailureCode::InvalidArgument, "Invalid chunking version {version}", version);
    }
    if (minimum < kGearHashSpan || average < minimum || maximum < average || maximum > kMaxChunkSize) {
        return Failure(FailureCode::InvalidArgument, "Invalid chunking parameters");
    }
    return kSuccess;
}

}  // namespace Tarn
