#include "sdk/HelpTypes.h"

#include "sdk/binding/BuiltinTypes.h"
#include "sdk/binding/TypeBuilder.h"

namespace Tarn {

void RegisterHelpTypes(BindingRegistry& registry) {
    const TagList tags = {kBuiltinTag, "help"};

    BeginTypeRegistration<BindingHelpFormat>(registry, "BindingHelpFormat")
        .SetDescription("Help format for binding functions and types.")
        .AddTags(tags)
        .AddEnumValue("Full", BindingHelpFormat::Full, "Native help format")
        .AddEnumValue("Epytext", BindingHelpFormat::Epytext, "Python epytext format");

    BeginTypeRegistration<BindingFullTypeIdentifier>(registry, "BindingFullTypeIdentifier")
        .SetDescription("Describes the type of a value.")
        .AddTags(tags)
        .AddField("type", &BindingFullTypeIdentifier::type)
        .AddField("elementType", &BindingFullTypeIdentifier::elementType);

    BeginTypeRegistration<BindingFullArgumentHelp>(registry, "BindingFullArgumentHelp")
        .SetDescription("Describes a function parameter.")
        .AddTags(tags)
        .AddField("name", &BindingFullArgumentHelp::name)
        .AddField("description", &BindingFullArgumentHelp::description)
        .AddField("type", &BindingFullArgumentHelp::type)
        .AddField("optional", &BindingFullArgumentHelp::optional);

    BeginTypeRegistration<BindingFullFunctionHelp>(registry, "BindingFullFunctionHelp")
        .SetDescription("Describes a function.")
        .AddTags(tags)
        .AddField("name", &BindingFullFunctionHelp::name)
        .AddField("nameSpace", &BindingFullFunctionHelp::nameSpace)
        .AddField("arguments", &BindingFullFunctionHelp::arguments)
        .AddField("returns", &BindingFullFunctionHelp::returns)
        .AddField("description", &BindingFullFunctionHelp::description)
        .AddField("help", &BindingFullFunctionHelp::help)
        .AddField("threadSafe", &BindingFullFunctionHelp::threadSafe)
        .AddField("async", &BindingFullFunctionHelp::async)
        .AddField("tags", &BindingFullFunctionHelp::tags);

    BeginTypeRegistration<BindingFullEnumValueHelp>(registry, "BindingFullEnumValueHelp")
        .SetDescription("Describes an enumerator.")
        .AddTags(tags)
        .AddField("name", &BindingFullEnumValueHelp::name)
        .AddField("description", &BindingFullEnumValueHelp::description)
        .AddField("value", &BindingFullEnumValueHelp::value);

    BeginTypeRegistration<BindingFullFieldHelp>(registry, "BindingFullFieldHelp")
        .SetDescription("Describes a member of a struct.")
        .AddTags(tags)
        .AddField("name", &BindingFullFieldHelp::name)
        .AddField("description", &BindingFullFieldHelp::description)
        .AddField("offset", &BindingFullFieldHelp::offset)
        .AddField("type", &BindingFullFieldHelp::type)
        .AddField("optional", &BindingFullFieldHelp::optional);

    BeginTypeRegistration<BindingFullTypeHelp>(registry, "BindingFullTypeHelp")
        .SetDescription("Describes a struct or enum type.")
        .AddTags(tags)
        .AddField("name", &BindingFullTypeHelp::name)
        .AddField("nameSpace", &BindingFullTypeHelp::nameSpace)
        .AddField("size", &BindingFullTypeHelp::size)
        .AddField("description", &BindingFullTypeHelp::description)
        .AddField("tags", &BindingFullTypeHelp::tags)
        .AddField("fields", &BindingFullTypeHelp::fields)
        .AddField("values", &BindingFullTypeHelp::values);

    BeginTypeRegistration<BindingFullEventHelp>(registry, "BindingFullEventHelp")
        .SetDescription("Describes an event.")
        .AddTags(tags)
        .AddField("name", &BindingFullEventHelp::name)
        .AddField("nameSpace", &BindingFullEventHelp::nameSpace)
        .AddField("type", &BindingFullEventHelp::type)
        .AddField("description", &BindingFullEventHelp::description)
        .AddField("tags", &BindingFullEventHelp::tags);

    BeginTypeRegistration<BindingFullApiHelp>(registry, "BindingFullApiHelp")
        .SetDescription("Describes the exposed native API.")
        .AddTags(tags)
        .AddField("functions", &BindingFullApiHelp::functions)
        .AddField("types", &BindingFullApiHelp::types)
        .AddField("events", &BindingFullApiHelp::events);
}

}  // namespace Tarn
