/*
 * Downloads a file as several byte ranges at once and joins them into one string.
 * UpdaterDownloadByLength learns the length and chooses between a whole download and
 * DownloadInPieces, whose requests all report to one shared SegmentedDownload. The last piece to
 * arrive completes the joint result.
 */
#include "update/SegmentedDownload.h"

#include <memory>
#include <mutex>
#include <vector>

#include "core/Shortage.h"
#include "core/Strings.h"

namespace Tarn {
namespace {

// Shared by the pieces' continuations, which may run after the caller has stopped waiting. It grows with what arrives,
// not with the length that the server claims.
class SegmentedDownload {
public:
    explicit SegmentedDownload(size_t pieceCount) : pieces_(pieceCount), outstanding_(pieceCount) {}

    const WaitableResult<std::string>& GetResult() const { return joint_; }

    void OnPieceCompleted(size_t index, Maybe<RangeBuffers> piece) {
        // A failed piece is never counted off, so the count can't reach zero and no joined result
        // follows the failure.
        if (!piece) return joint_.SetFailure(std::move(piece).GetFailure());
        {
            const std::lock_guard lock(mutex_);
            pieces_[index] = piece->front().View();
            if (--outstanding_ != 0) return;
        }
        // The lock is no longer needed: every piece has been stored, and each reports once.
        joint_.SetResult(CatchShortage([&]() -> Maybe<std::string> { return JoinStrings(pieces_, ""); }));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> pieces_;
    size_t outstanding_;
    const WaitableResult<std::string> joint_;
};

WaitableResult<std::string> DownloadInPieces(Downloader& downloader, const std::string& url, uint64_t length,
                                             size_t pieceCount, const CancellationToken* token) {
    const auto download = std::make_shared<SegmentedDownload>(pieceCount);
    // The last piece takes the remainder: 10 bytes in 3 pieces give 3, 3 and 4 bytes at offsets 0,
    // 3 and 6. The caller has ruled out a count of zero.
    const uint64_t pieceSize = length / pieceCount;
    for (size_t index = 0; index < pieceCount; ++index) {
        const uint64_t offset = index * pieceSize;
        const ByteRange range = {offset, index + 1 < pieceCount ? pieceSize : length - offset};
        downloader.QueueRangeRequest(url, {range}, token).Then([download, index](Maybe<RangeBuffers> piece) {
            download->OnPieceCompleted(index, std::move(piece));
        });
    }
    return download->GetResult();
}

}  // namespace

WaitableResult<std::string> UpdaterDownloadByLength(Downloader& downloader, const std::string& url, uint8_t pieceCount,
                                                    const CancellationToken* token) {
    // The downloader and the token are captured by address, so both must outlive the continuation.
    return downloader.QueueRequest(url, token).Then([&downloader, url, pieceCount, token](Maybe<uint64_t> length) {
        if (!length) return MakeReadyResult<std::string>(std::move(length).GetFailure());
        // With fewer bytes than pieces, the piece size would round down to 0 and leave empty
        // ranges.
        if (pieceCount == 0 || *length < pieceCount || *length < downloader.GetOptions().segmentedDownloadThreshold) {
            return downloader.QueueFileDownload(url, token);
        }
        return DownloadInPieces(downloader, url, *length, pieceCount, token);
    });
}

}  // namespace Tarn
