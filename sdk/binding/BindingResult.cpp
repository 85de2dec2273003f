/*
 * Builds failed results, whose message lives in their own value, so the view from GetError lasts
 * only until that value changes.
 */
#include "sdk/binding/BindingResult.h"

namespace Tarn {
namespace {

constexpr std::string_view kErrorField = "error";

}  // namespace

BindingResult BindingResult::Error(std::string_view message) {
    BindingResult result;
    result.ok_ = false;
    result.value_.GetOrAddField(kErrorField).SetString(message);
    return result;
}

std::string_view BindingResult::GetError() const { return ok_ ? "" : value_.FindField(kErrorField).GetString(); }

}  // namespace Tarn
