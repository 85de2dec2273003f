#include "core/Tracing.h"

namespace Tarn {

void StartTracing() {}

}  // namespace Tarn
