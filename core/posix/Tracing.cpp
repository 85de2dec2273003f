#include "core/system/Tracing.h"

namespace Tarn {

void StartTracing() {}

}  // namespace Tarn
