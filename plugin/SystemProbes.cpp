#include "plugin/SystemProbes.h"

namespace Tarn::Client::QelPatch {
namespace {

constexpr std::string_view kBrokenPermissions = "brokenPermissions";

}  // namespace

bool CheckFilePermissions(const Failure& failure, const PatchLogger& logger) {
    if (const bool* diagnosed = failure.GetFields().Get<bool>(kBrokenPermissions)) return *diagnosed;
    const std::string* path = failure.GetFields().Get<std::string>("path");
    if (!path) return false;
    const Maybe<bool> broken = HasBrokenPermissions(*path);
    if (!broken.Ok()) LogFailureError(logger, broken.GetFailure());
    return broken.ValueOr(false);
}

FieldMap DiagnoseFailure(const Failure& failure, const PatchLogger& logger) {
    const std::string* path = failure.GetFields().Get<std::string>("path");
    if (failure.GetCode() != FailureCode::AccessDenied || !path) return {};
    const Maybe<bool> broken = HasBrokenPermissions(*path);
    if (!broken.Ok()) {
        LogFailureError(logger, broken.GetFailure());
        return {};
    }
    return {{std::string(kBrokenPermissions), *broken}};
}

}  // namespace Tarn::Client::QelPatch
