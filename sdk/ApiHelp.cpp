#include "sdk/ApiHelp.h"

#include <string>
#include <utility>
#include <vector>

#include "sdk/Epytext.h"
#include "sdk/binding/NativeConversion.h"

namespace Tarn {
namespace {

std::string TypeName(const TypeRef& type) {
    const bool named = type.id == BindingTypeId::Enum || type.id == BindingTypeId::Struct;
    return named && type.type ? type.type->name : BindingTypeName(type.id);
}

BindingFullFunctionHelp BuildHelp(const FunctionDescriptor& function) {
    BindingFullFunctionHelp help{
        .name = function.name,
        .nameSpace = function.nameSpace,
        .returns = BuildTypeIdentifier(function.result),
        .description = function.description,
        .help = function.help,
        .threadSafe = function.threadSafe,
        .async = function.async && function.result.type ? function.result.type->name : "",
        .tags = function.tags,
    };
    for (const ArgumentRecord& argument : function.arguments) {
        help.arguments.push_back(
            {argument.name, argument.description, BuildTypeIdentifier(argument.type), argument.optional});
    }
    return help;
}

BindingFullTypeHelp BuildHelp(const TypeRecord& type) {
    BindingFullTypeHelp help{type.name, type.nameSpace, type.size, type.description, type.tags};
    for (const FieldRecord& field : type.fields) {
        help.fields.push_back(
            {field.name, field.description, field.offset, BuildTypeIdentifier(field.type), field.optional});
    }
    for (const auto& [name, value] : type.enumValues) help.values.push_back({name, value.description, value.value});
    return help;
}

BindingFullEventHelp BuildHelp(const EventRecord& event) {
    return {event.name, event.nameSpace, BuildTypeIdentifier(event.PayloadType()), event.description, event.tags};
}

template <class Record>
BindingValue DescribeAll(const std::vector<const Record*>& records, const BindingRegistry& registry,
                         BindingHelpFormat format) {
    BindingValue list;
    for (const Record* record : records) {
        if (format == BindingHelpFormat::Full) {
            BindingResult help = NativeToValue(BuildHelp(*record), registry);
            list.AppendElement() = help.IsOk() ? std::move(help.Value()) : BindingValue();
        } else if (format == BindingHelpFormat::Epytext) {
            list.GetOrAddField(record->name).SetString(WriteEpytextHelp(*record));
        }
    }
    return list;
}

}  // namespace

BindingValue BuildApiHelp(const BindingRegistry& registry, BindingHelpFormat format) {
    BindingValue help;
    help.GetOrAddField("functions") = DescribeAll(registry.GetFunctions(), registry, format);
    help.GetOrAddField("types") = DescribeAll(registry.GetTypes(), registry, format);
    help.GetOrAddField("events") = DescribeAll(registry.GetEvents(), registry, format);
    return help;
}

BindingFullTypeIdentifier BuildTypeIdentifier(const TypeRef& type) {
    const bool hasElements = type.id == BindingTypeId::Vector || type.id == BindingTypeId::Map;
    return {TypeName(type), hasElements ? TypeName(type.Element()) : ""};
}

}  // namespace Tarn
