#include "sdk/api/ManifestRecords.h"

#include "sdk/api/ApiRegistry.h"
#include "sdk/api/Dispatch.h"
#include "sdk/boundary/HostMethod.h"

namespace Tarn {
namespace {

const char* NameOf(const TypeRecord* type) { return type ? type->name.c_str() : ""; }

HostTypeRef DescribeTypeRef(const TypeRef& declared, const TypeRef& overrideType = {}) {
    const TypeRef& type = overrideType.IsSet() ? overrideType : declared;
    return {static_cast<uint32_t>(type.id), static_cast<uint32_t>(type.elementId), NameOf(type.type)};
}

class ManifestBuilder {
public:
    ManifestRecords Build(const ApiRegistry& registry) &&;

private:
    static const char* Describe(const std::string& tag) { return tag.c_str(); }

    static HostArgumentLocation Describe(ArgumentLocation location) { return {.location = location}; }

    static HostArgumentDescription Describe(const ArgumentRecord& argument) {
        return {.name = argument.name.c_str(),
                .description = argument.description.c_str(),
                .type = DescribeTypeRef(argument.type, argument.overrideType),
                .optional = argument.optional};
    }

    static HostFieldDescription Describe(const FieldRecord& field) {
        return {.name = field.name.c_str(),
                .description = field.description.c_str(),
                .offset = field.offset,
                .type = DescribeTypeRef(field.type, field.options.overrideType),
                .optional = field.optional};
    }

    static HostEnumValueDescription Describe(const std::pair<const std::string, EnumValueRecord>& named) {
        const EnumValueRecord& value = named.second;
        return {.name = value.name.c_str(), .description = value.description.c_str(), .value = value.value};
    }

    HostFunction Describe(const FunctionEntry& entry);
    HostTypeDescription Describe(const TypeRecord* type);
    HostEventDescription Describe(const EventRecord* event);

    // Keeps the items' records as one array, linked where they have a link. The array of no items is null.
    template <class Items>
    auto DescribeAll(const Items& items) {
        using Record = decltype(Describe(*items.begin()));
        const auto array = std::make_shared<std::vector<Record>>();
        for (const auto& item : items) array->push_back(Describe(item));
        if constexpr (requires(Record record) { record.next; }) {
            for (size_t i = 1; i < array->size(); ++i) (*array)[i - 1].next = &(*array)[i];
        }
        records_.arrays.push_back(array);
        return HostArrayOf(*array);
    }

    ManifestRecords records_;
};

ManifestRecords ManifestBuilder::Build(const ApiRegistry& registry) && {
    records_.manifest = {
        .functions = DescribeAll(registry.GetFunctionEntries()),
        .types = DescribeAll(registry.GetTypes()),
        .events = DescribeAll(registry.GetEvents()),
    };
    return std::move(records_);
}

HostFunction ManifestBuilder::Describe(const FunctionEntry& entry) {
    const FunctionDescriptor& function = entry.descriptor;
    return {
        .userData = const_cast<FunctionEntry*>(&entry),
        .name = function.name.c_str(),
        .nameSpace = function.nameSpace.c_str(),
        .arguments = DescribeAll(function.arguments),
        .result = DescribeTypeRef(function.result),
        .description = function.description.c_str(),
        .help = function.help.c_str(),
        .threadSafe = function.threadSafe,
        .async = function.async ? NameOf(function.result.type) : "",
        .tags = DescribeAll(function.tags),
        .call = HandleHostCall,
        .locations = DescribeAll(entry.locations).data,
        .route = entry.route.c_str(),
        .method = ToHostMethod(entry.method),
        .methodText = "",
    };
}

HostTypeDescription ManifestBuilder::Describe(const TypeRecord* type) {
    const auto fields = DescribeAll(type->fields);
    const auto enumValues = DescribeAll(type->enumValues);
    return {
        .name = type->name.c_str(),
        .nameSpace = type->nameSpace.c_str(),
        .key = type->staticType.key,
        .description = type->description.c_str(),
        .tags = DescribeAll(type->tags),
        .fields = fields.data,
        .enumValues = enumValues.data,
        .memberCount = fields.count + enumValues.count,  // a type has only one of the two
    };
}

HostEventDescription ManifestBuilder::Describe(const EventRecord* event) {
    return {
        .name = event->name.c_str(),
        .nameSpace = event->nameSpace.c_str(),
        .payloadType = NameOf(event->payload),
        .description = event->description.c_str(),
        .tags = DescribeAll(event->tags),
    };
}

}  // namespace

ManifestRecords BuildApiManifest(const ApiRegistry& registry) { return ManifestBuilder().Build(registry); }

}  // namespace Tarn
