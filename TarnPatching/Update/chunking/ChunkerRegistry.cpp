#include "TarnPatching/Update/chunking/ChunkerRegistry.h"

#include "TarnPatching/Update/chunking/formats/Chunkers.h"

namespace Tarn {

ChunkerRegistry CreateChunkerRegistry() {
    return {{kPakFormat, PakChunker},
            {kWadFormat, WadChunker},
            {kPeFormat, PeChunker},
            {kFixedSizeFormat, FixedSizeChunker},
            {kAlternateFixedSizeFormat, FixedSizeChunker},
            {kUnityArchiveFormat, UnityArchiveChunker},
            {kRiffFormat, RiffChunker},
            {kWwiseBankFormat, WwiseBankChunker}};
}

}  // namespace Tarn
