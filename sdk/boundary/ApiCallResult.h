// Entry header.
// What a call answers with, before it becomes a response record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/CheckedFormat.h"
#include "sdk/binding/BindingResult.h"
#include "sdk/boundary/HostViews.h"

namespace Tarn {

// A body that the caller pulls piece by piece after the call has returned.
class ResponseBodyStream {
public:
    struct Piece {
        uint32_t count;
        bool more;
    };

    virtual ~ResponseBodyStream() = default;

    // Fills the start of the buffer. Nothing on a read error.
    virtual std::optional<Piece> Read(std::span<char> buffer) = 0;
    virtual uint32_t Size() const = 0;
};

// All of a response but its value or error.
struct ResponseDetails {
    uint32_t status = 0;
    std::string contentType;
    TextMap headers;
    std::unique_ptr<ResponseBodyStream> stream;  // dropped when the call fails
    // Both mean something to the host alone.
    uint8_t flag = 0;
    uint32_t kind = 0;
};

struct RemotingError {
    uint32_t status;
    std::string message;
};

// The text is a format without values, so "%%" stands for a percent sign.
inline RemotingError MakeNotFoundError(std::string_view text = {}) {
    return {404, text.empty() ? "Not found" : CheckedFormat(text)};
}

struct ApiCallResult {
    ApiCallResult(BindingResult outcome = {}, ResponseDetails responseDetails = {})
        : result(std::move(outcome)), details(std::move(responseDetails)) {}
    ApiCallResult(BindingValue value) : result(std::move(value)) {}
    ApiCallResult(const RemotingError& error) : result(BindingResult::Error(error.message)), details{error.status} {}

    BindingResult result;
    ResponseDetails details;
};

// What an endpoint returns when it can fail, or has more to say than a value.
template <class T>
struct RemotingTypedResult {
    RemotingTypedResult(T content = {}) : value(std::move(content)) {}
    RemotingTypedResult(RemotingError failure) : error(std::move(failure.message)), details{failure.status} {}

    bool Ok() const { return !error; }

    T value{};
    std::optional<std::string> error;
    ResponseDetails details;
};

}  // namespace Tarn
