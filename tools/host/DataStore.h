#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/Maybe.h"
#include "sdk/binding/BindingValue.h"

namespace Tarn::StandIn {

// A tree of settings: what is set under "patcher/locales" is the field "locales" of the record "patcher".
// Any thread may use it.
class DataStore {
public:
    // Nothing when the key is not set.
    std::optional<BindingValue> Get(std::string_view key) const;
    // An empty value unsets the key.
    void Set(std::string_view key, BindingValue value);
    Maybe<void> SetJson(std::string_view key, std::string_view json);

    // The whole tree as a JSON file. A file that doesn't exist loads as an empty tree; one of more than a few MiB,
    // which is read no further, fails as a damaged one does.
    Maybe<void> Load(const std::string& path);
    Maybe<void> Save(const std::string& path) const;

private:
    mutable std::mutex mutex_;
    BindingValue root_;
};

}  // namespace Tarn::StandIn
