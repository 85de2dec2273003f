#pragma once

#include "plugin/ApiTypes.h"
#include "plugin/Product.h"
#include "plugin/operation/OperationProgress.h"

namespace Tarn::Client::QelPatch {

// The bytes and rates of the operation's current stage, as the host shows them. All zero before its first record.
Api::ComponentActionProgress DescribeProgress(const OperationProgress& progress, Component component, SteadyTime now);

}  // namespace Tarn::Client::QelPatch
