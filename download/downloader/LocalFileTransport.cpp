/*
 * Answers an HTTP request from a file on disk, through the same callbacks that a server's answer
 * would go through. LocalFileTransport opens the file and looks for a range header: without one
 * SendWholeFile answers, otherwise the parsed ranges go to SendRanges, which sends a lone range
 * plainly and several in multipart framing. Each header goes out before the data it describes, and
 * the first failed read or refusing callback ends the answer.
 */
#include "download/downloader/LocalFileTransport.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>

#include "core/Base64.h"
#include "core/Bytes.h"
#include "data/OpenSsl.h"
#include "data/ScopedFile.h"
#include "download/downloader/Multipart.h"
#include "download/downloader/RangeHeaders.h"
#include "download/downloader/Url.h"

namespace Tarn {

namespace {

Maybe<void> SendHeader(const HttpRequest& request, std::string_view name, std::string_view value) {
    if (request.onHeader && !request.onHeader(name, value)) return MakeCancelledFailure();
    return kSuccess;
}

Maybe<void> SendData(const HttpRequest& request, std::string_view data) {
    bool pause = false;
    if (request.onData && !request.onData(data, pause)) return MakeCancelledFailure();
    return kSuccess;
}

// Reads at most 16 KiB at a time, so that memory use does not grow with the range: 40,000 bytes go
// out as 16,384, 16,384 and 7,232.
Maybe<void> SendFileData(const HttpRequest& request, const ScopedFile& file, const ByteRange& range) {
    std::array<char, 16 * kKiB> buffer;
    for (uint64_t offset = range.offset; offset < range.End();) {
        const size_t size = std::min<uint64_t>(buffer.size(), range.End() - offset);
        TARN_TRY(file.ReadAt(offset, {buffer.data(), size}), "Error reading from file at offset {offset}", offset);
        TARN_TRY(SendData(request, {buffer.data(), size}));
        offset += size;
    }
    return kSuccess;
}

Maybe<void> SendOneRange(const HttpRequest& request, const ScopedFile& file, const ByteRange& range) {
    TARN_TRY(SendHeader(request, "content-range", CheckedFormat("bytes %1-%2/*", range.offset, range.End() - 1)));
    return SendFileData(request, file, range);
}

Maybe<std::string> MakeBoundary() {
    InitializeOpenSsl();
    // The file's data is not searched for the boundary, so the boundary has to be one that will
    // not occur there by chance.
    std::array<unsigned char, 32> bytes;
    if (RAND_bytes(bytes.data(), bytes.size()) != 1) return OpenSslErrorText();
    return Base64UrlEncode({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

Maybe<void> SendRanges(const HttpRequest& request, const ScopedFile& file, std::span<const ByteRange> ranges) {
    if (ranges.size() == 1) return SendOneRange(request, file, ranges.front());
    TARN_ASSIGN(const std::string boundary, MakeBoundary());
    TARN_TRY(SendHeader(request, "content-type", "multipart/byteranges; boundary=" + boundary));
    for (const ByteRange& range : ranges) {
        TARN_TRY(SendData(request, MultipartPartHead(boundary, range)));
        TARN_TRY(SendFileData(request, file, range));
    }
    return SendData(request, MultipartEnd(boundary));
}

Maybe<void> SendWholeFile(const HttpRequest& request, const ScopedFile& file) {
    TARN_ASSIGN(const uint64_t size, file.GetSize(), "Error getting file size");
    if (request.method == "HEAD") return SendHeader(request, "content-length", std::to_string(size));
    if (size == 0) return kSuccess;  // no Content-Range can describe it
    return SendOneRange(request, file, {0, size});
}

}  // namespace

Maybe<void> LocalFileTransport(PatchFileSystem* fileSystem, const HttpRequest& request) {
    if (!fileSystem) return Failure("Local file downloads are not supported");
    TARN_ASSIGN(const std::string path, LocalUrlPath(request.url));
    TARN_ASSIGN(const ScopedFile file, ScopedFile::OpenForRead(*fileSystem, path), "Error opening file");

    // The name is compared exactly, so the request must spell it in lower case, as BuildHeaders
    // does.
    const auto rangeHeader = std::ranges::find(request.headers, "range", &HttpHeaders::value_type::first);
    if (rangeHeader == request.headers.end()) return SendWholeFile(request, file);
    TARN_ASSIGN(const std::vector<ByteRange> ranges, ParseRangeHeader(rangeHeader->second));
    return SendRanges(request, file, ranges);
}

}  // namespace Tarn
