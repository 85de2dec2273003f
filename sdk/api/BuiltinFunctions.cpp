#include "sdk/api/BuiltinFunctions.h"

#include "sdk/ApiHelp.h"

namespace Tarn {

ApiCallResult RunBuiltinFunction(const BindingRegistry& registry, std::string_view name) {
    if (name != "Help") return RemotingError{400, "Unsupported builtin function"};
    return BuildApiHelp(registry, BindingHelpFormat::Full);
}

}  // namespace Tarn
