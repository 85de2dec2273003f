#include "sdk/api/ApiRegistry.h"

#include "sdk/api/RouteTable.h"

namespace Tarn {

FunctionBuilder& FunctionBuilder::AddArgument(std::string_view name, ArgumentLocation location,
                                              std::string_view description, TypeRef overrideType) {
    if (!entry_) return *this;
    const size_t index = nextArgument_++;
    AddFunctionArgument(entry_->descriptor, index, name, description, overrideType);
    entry_->locations.resize(entry_->descriptor.arguments.size());
    entry_->locations[index] = location;
    return *this;
}

FunctionBuilder& FunctionBuilder::AddTagList(const TagList& tags) {
    if (entry_) AddTags(entry_->descriptor.tags, tags);
    return *this;
}

FunctionEntry* ApiRegistry::AddFunctionEntry(HostMethod method, std::string_view route, size_t argumentCount,
                                             EndpointHandler handler) {
    FunctionDescriptor* const descriptor = RegisterFunction(MethodRouteToFunctionName(method, route), argumentCount);
    if (!descriptor) return nullptr;
    if (route.size() > 1 && route.ends_with('/')) route.remove_suffix(1);
    entries_.push_back({*this, *descriptor, std::move(handler), method, std::string(route),
                        std::vector<ArgumentLocation>(argumentCount)});
    return &entries_.back();
}

}  // namespace Tarn
