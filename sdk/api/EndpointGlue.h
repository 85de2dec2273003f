// Between a call's dynamic values and the native signature of the function that serves it.
#pragma once

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "sdk/api/FunctionEntry.h"
#include "sdk/binding/NativeConversion.h"

namespace Tarn {

template <class T>
struct EndpointResult {
    using Value = T;

    static ApiCallResult Convert(const T& value, const BindingRegistry& registry) {
        return NativeToValue(value, registry);
    }
};

template <>
struct EndpointResult<void> {
    using Value = void;
};

template <class T>
struct EndpointResult<RemotingTypedResult<T>> {
    using Value = T;

    static ApiCallResult Convert(RemotingTypedResult<T> result, const BindingRegistry& registry) {
        return {result.error ? BindingResult::Error(*result.error) : NativeToValue(result.value, registry),
                std::move(result.details)};
    }
};

// Unlike std::bind_front, these keep the member function's signature.
template <class Result, class Object, class... Parameters>
auto BindMember(Result (Object::*member)(Parameters...), Object* object) {
    return std::function<Result(Parameters...)>(std::bind_front(member, object));
}

template <class Result, class Object, class... Parameters>
auto BindMember(Result (Object::*member)(Parameters...) const, const Object* object) {
    return std::function<Result(Parameters...)>(std::bind_front(member, object));
}

template <class Result, class... Parameters>
class EndpointGlue {
public:
    static constexpr size_t kArgumentCount = sizeof...(Parameters);

    explicit EndpointGlue(std::function<Result(Parameters...)> callable) : callable_(std::move(callable)) {}

    static void DescribeSignature(FunctionDescriptor& function, const BindingRegistry& registry) {
        function.result = TypeRefOf<typename Returned::Value>(registry);
        [[maybe_unused]] size_t index = 0;
        (SetArgumentType(function, index++, TypeRefOf<std::decay_t<Parameters>>(registry),
                         kIsOptional<std::decay_t<Parameters>>),
         ...);
    }

    ApiCallResult operator()(const FunctionEntry& entry, const RequestContext& request) const {
        std::tuple<std::decay_t<Parameters>...> arguments;
        BindingResult prepared;
        size_t index = 0;
        [[maybe_unused]] const auto prepare = [&](auto& argument) {
            ValueToNative(prepared, argument, request.arguments[index], entry.descriptor.arguments[index].name,
                          entry.registry);
            ++index;
        };
        std::apply([&](auto&... argument) { (prepare(argument), ...); }, arguments);
        if (!prepared.IsOk()) return prepared;

        if constexpr (std::is_void_v<Result>) {
            std::apply(callable_, std::move(arguments));
            return {};
        } else {
            return Returned::Convert(std::apply(callable_, std::move(arguments)), entry.registry);
        }
    }

private:
    using Returned = EndpointResult<std::decay_t<Result>>;

    std::function<Result(Parameters...)> callable_;
};

}  // namespace Tarn
