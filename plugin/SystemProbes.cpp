#include "plugin/SystemProbes.h"

namespace Tarn::Client::QelPatch {

bool CheckFilePermissions(const Failure& failure, const PatchLogger& logger) {
    const std::string* path = failure.GetFields().Get<std::string>("path");
    if (!path) return false;
    const Maybe<bool> broken = HasBrokenPermissions(*path);
    if (!broken.Ok()) LogFailureError(logger, broken.GetFailure());
    return broken.ValueOr(false);
}

}  // namespace Tarn::Client::QelPatch
