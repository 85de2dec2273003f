#include "sdk/binding/StaticType.h"

#include "core/CheckedFormat.h"

namespace Tarn {

std::string StaticType::Name() const { return CheckedFormat("#%08X", key); }

}  // namespace Tarn
