// Entry header.
// Requests to the host's services. They block until the host has answered, and are never retried. Any thread may send
// one, but a response that the host streams can be read only on the host's thread.
//
// When the host answers with an error, the failure's code is the response's status. Every failure of a request has the
// fields "method", "url" and "error".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/Maybe.h"
#include "sdk/binding/NativeConversion.h"
#include "sdk/boundary/PluginConnection.h"
#include "sdk/readers/JsonReader.h"

namespace Tarn {

// What messages call a value that the host sent.
inline constexpr std::string_view kHostResultName = "<result>";

// The value as a native type, or the failure to read or convert it. Messages call the value `name`.
template <class T>
Maybe<T> ConvertToNative(const BindingResult& read, std::string_view name, const BindingRegistry& registry) {
    T native{};
    BindingResult converted = read.IsOk() ? BindingResult() : read;
    ValueToNative(converted, native, read.Value(), name, registry);
    if (!converted.IsOk()) return Failure::FromText(std::string(converted.GetError()));
    return native;
}

template <class T>
Maybe<T> DeserializeJsonText(std::string_view text, const BindingRegistry& registry) {
    return ConvertToNative<T>(ParseJsonText(text), "<value>", registry);
}

// One request: the untyped half of the two templates below.
struct RemotingRequest {
    const PluginConnection& plugin;
    HostMethod method;
    const std::string& url;
    std::vector<BindingResult> arguments;  // positional; one that has failed keeps the request from being sent

    Maybe<void> Send() const;
    Maybe<BindingValue> Fetch() const;
    Failure ConversionFailure(std::string_view error) const;
};

// Sends native arguments, and looks only at whether the host answers with an error.
template <class... Arguments>
Maybe<void> SendRemotingCommand(const PluginConnection& plugin, HostMethod method, const std::string& url,
                                const Arguments&... arguments) {
    return RemotingRequest{plugin, method, url, {NativeToValue(arguments, plugin.GetBindingRegistry())...}}.Send();
}

// Gives the response's value, or the JSON of its streamed body, as a native type.
template <class T>
Maybe<T> SendRemotingRequest(const PluginConnection& plugin, HostMethod method, const std::string& url) {
    const RemotingRequest request{plugin, method, url};
    TARN_ASSIGN(BindingValue value, request.Fetch());
    Maybe<T> native = ConvertToNative<T>(std::move(value), kHostResultName, plugin.GetBindingRegistry());
    if (!native) return request.ConversionFailure(native.GetFailure().Message());
    return native;
}

}  // namespace Tarn
