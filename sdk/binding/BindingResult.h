#pragma once

#include <string_view>
#include <utility>

#include "sdk/binding/BindingValue.h"

namespace Tarn {

// The outcome of a conversion, a read or an API call. A failed result's value is a structure whose field "error"
// holds the message.
class BindingResult {
public:
    BindingResult() = default;
    BindingResult(BindingValue value) : value_(std::move(value)) {}

    static BindingResult Error(std::string_view message);

    bool IsOk() const { return ok_; }

    // "" when ok.
    std::string_view GetError() const;

    BindingValue& Value() { return value_; }
    const BindingValue& Value() const { return value_; }

    // Makes the result ok and empty.
    void SetOk() { *this = {}; }
    void SetValue(BindingValue value) { *this = std::move(value); }
    void SetError(std::string_view message) { *this = Error(message); }

private:
    BindingValue value_;
    bool ok_ = true;
};

}  // namespace Tarn
