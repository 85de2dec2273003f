// The input is the answer to a range request: a piece size, a line each for Content-Type and Content-Range, and the
// body.
#include <optional>

#include "download/downloader/RangeHeaders.h"
#include "download/downloader/TransferAttempt.h"
#include "fuzz/Fuzzer.h"

namespace Tarn::Fuzzing {
namespace {

constexpr ByteRange kRanges[] = {{0, 10}, {10, 5}, {40, 20}};
constexpr uint64_t kRequestedBytes = 35;

// Nothing unless every requested byte arrives.
std::optional<RangeBuffers> Receive(const HttpHeaders& headers, std::string_view body, size_t pieceSize) {
    BufferPool pool(1);  // so small that every buffer comes from the heap, where its ends are watched
    RangeAssembly assembly(kRanges, pool);
    const auto state = ParseRangeResponseHeaders(headers, assembly);
    if (!state) return {};
    for (size_t offset = 0; offset < body.size(); offset += pieceSize) {
        if (!(*state)->Receive(std::string(body.substr(offset, pieceSize)))) return {};
    }
    const uint64_t written = (*state)->GetCounters().writtenBytes;
    Require(written <= kRequestedBytes, "No byte counts twice");
    if (written < kRequestedBytes) return {};

    Require(assembly.IsComplete(), "Every byte that counts is in");
    RangeBuffers buffers = assembly.TakeBuffers();
    for (size_t i = 0; i < buffers.size(); ++i) Require(buffers[i].size() == kRanges[i].size, "A range has its size");
    return buffers;
}

}  // namespace

std::vector<std::string> MakeSeeds() {
    std::string parts;
    for (const ByteRange& range : kRanges) parts += MultipartPartHead("B", range) + std::string(range.size, 'x');
    parts += MultipartEnd("B");
    return {"\3multipart/byteranges; boundary=B\n\n" + parts, "\1Multipart/ByteRanges; a=b; boundary=\"B\"\n\n" + parts,
            "\7application/octet-stream\nbytes 0-59/100\n" + std::string(60, 'x')};
}

void TestOneInput(std::string_view input) {
    const size_t pieceSize = TakeByte(input) + 1;
    HttpHeaders headers;
    for (const char* name : {"content-type", "content-range"}) {
        if (const std::string_view value = TakeLine(input); !value.empty()) headers.emplace_back(name, value);
    }
    Require(Receive(headers, input, pieceSize) == Receive(headers, input, input.size()),
            "How the body is split makes no difference");
}

}  // namespace Tarn::Fuzzing
