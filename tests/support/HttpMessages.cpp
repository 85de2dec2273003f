#include "tests/support/HttpMessages.h"

#include <algorithm>

#include "core/CheckedFormat.h"
#include "core/Files.h"
#include "core/HttpText.h"
#include "core/Strings.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBoundary = "00000000000000000042";

// Returns false, and takes nothing, while the line is incomplete.
bool TakeLine(std::string_view& input, std::string_view& line) {
    const size_t end = input.find(kLineEnd);
    if (end == std::string_view::npos) return false;
    line = input.substr(0, end);
    input.remove_prefix(end + kLineEnd.size());
    return true;
}

bool TakeBytes(std::string_view& input, size_t count, std::string& output) {
    if (input.size() < count) return false;
    output += input.substr(0, count);
    input.remove_prefix(count);
    return true;
}

bool TakeBody(std::string_view& input, ServedRequest& request) {
    if (request.Header("transfer-encoding") != "chunked") {
        return TakeBytes(input, std::stoul(request.Header("content-length").value_or("0")), request.body);
    }
    for (std::string_view line; TakeLine(input, line);) {
        const size_t size = std::stoul(std::string(line), nullptr, 16);
        if (!TakeBytes(input, size, request.body) || !TakeLine(input, line)) return false;
        if (size == 0) return true;
    }
    return false;
}

struct Span {
    size_t first;
    size_t last;
};

// Those of "bytes=0-9,20-" that start within the file, cut to its size.
std::vector<Span> ParseRanges(std::string_view header, size_t fileSize) {
    std::vector<Span> spans;
    for (const std::string& range : Tokenize(header.substr(header.find('=') + 1), ", ")) {
        const std::vector<std::string> ends = SplitString(range, "-");
        const uint64_t first = *ParseUnsignedInteger(ends.at(0));
        const uint64_t last = std::min<uint64_t>(ParseUnsignedInteger(ends.at(1)).ValueOr(fileSize), fileSize - 1);
        if (first < fileSize) spans.push_back({static_cast<size_t>(first), static_cast<size_t>(last)});
    }
    return spans;
}

std::optional<std::string> FindContents(const std::string& root, const ServedRequest& request, const Reply& reply) {
    const std::string path = root + UrlDecode(request.target.substr(0, request.target.find('?')));
    if (!reply.body && (root.empty() || !IsFile(path))) return std::nullopt;

    std::string contents = reply.body ? *reply.body : ReadTestFile(path);
    if (reply.corruptAt && *reply.corruptAt < contents.size()) contents[*reply.corruptAt] ^= '\xFF';
    if (reply.corrupt) std::ranges::for_each(contents, [](char& byte) { byte ^= '\xFF'; });
    return contents;
}

Answer ServeRanges(std::string_view contents, std::vector<Span> spans, Ranges treatment, HttpHeaders& headers) {
    if (spans.empty()) return {416};
    if (treatment == Ranges::Merge) spans.front().last = spans.back().last;

    const auto describe = [&](Span span) {
        return CheckedFormat("bytes %1-%2/%3", span.first, span.last, contents.size());
    };
    const auto bytesOf = [&](Span span) { return contents.substr(span.first, span.last - span.first + 1); };
    if (spans.size() == 1 || treatment != Ranges::Honor) {
        headers.emplace_back("Content-Range", describe(spans[0]));
        return {.status = 206, .body = std::string(bytesOf(spans[0]))};
    }

    headers.emplace_back("Content-Type", CheckedFormat("multipart/byteranges; boundary=%1", kBoundary));
    Answer answer{206};
    for (const Span span : spans) {
        answer.body += CheckedFormat("\r\n--%1\r\nContent-Range: %2\r\n\r\n", kBoundary, describe(span));
        answer.body += bytesOf(span);
    }
    answer.body += CheckedFormat("\r\n--%1--\r\n", kBoundary);
    return answer;
}

Answer Serve(const std::string& root, const ServedRequest& request, const Reply& reply, HttpHeaders& headers) {
    if (reply.status != 0) return {.status = reply.status, .body = reply.body.value_or("")};
    std::optional<std::string> contents = FindContents(root, request, reply);
    if (!contents) return {.status = 404, .body = "Not found"};

    const std::optional<std::string> range = request.Header("range");
    if (!range || reply.ranges == Ranges::Ignore) return {.status = 200, .body = *std::move(contents)};
    return ServeRanges(*contents, ParseRanges(*range, contents->size()), reply.ranges, headers);
}

}  // namespace

std::optional<std::string> ServedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name)) return value;
    }
    return std::nullopt;
}

std::optional<ServedRequest> TakeRequest(std::string& input) {
    if (input.find("\r\n\r\n") == std::string::npos) return std::nullopt;
    std::string_view rest = input;
    std::string_view line;
    TakeLine(rest, line);
    std::vector<std::string> words = SplitString(line, " ");
    words.resize(2);

    ServedRequest request{words[0], words[1]};
    while (TakeLine(rest, line) && !line.empty()) {
        const size_t colon = line.find(':');
        request.headers.emplace_back(line.substr(0, colon), TrimChars(line.substr(colon + 1)));
    }
    if (!TakeBody(rest, request)) return std::nullopt;
    input.erase(0, input.size() - rest.size());
    return request;
}

Answer MakeAnswer(const std::string& root, const ServedRequest& request, const Reply& reply) {
    if (reply.raw) return {.body = *reply.raw};

    HttpHeaders headers = reply.headers;
    Answer answer = Serve(root, request, reply, headers);
    if (!reply.endless) headers.emplace_back("Content-Length", std::to_string(answer.body.size()));
    if (request.method == "HEAD") answer.body.clear();

    answer.head = CheckedFormat("HTTP/1.1 %1 Scripted\r\n", answer.status);
    for (const auto& [name, value] : headers) answer.head += name + ": " + value + "\r\n";
    answer.head += kLineEnd;
    return answer;
}

}  // namespace Tarn::Testing
