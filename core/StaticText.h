#pragma once

namespace Tarn {

// A text that is fixed at compile time. It can be kept without a copy, and as the type of a message template it keeps
// outside input from ever being read as one.
class StaticText {
public:
    consteval StaticText(const char* text) : text_(text) {}

    constexpr const char* c_str() const { return text_; }

private:
    const char* text_;
};

}  // namespace Tarn
