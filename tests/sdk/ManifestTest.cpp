#include "core/Strings.h"
#include "tests/sdk/PluginFixture.h"

namespace Tarn::Testing {
namespace {

std::string Text(HostTypeRef type) {
    return CheckedFormat("%1/%2/%3", uint32_t{type.id}, uint32_t{type.elementId}, std::string(type.name));
}

std::string Text(HostArray<const char* const> tags) {
    return JoinStrings(std::vector<std::string>(SpanOf(tags).begin(), SpanOf(tags).end()), ",");
}

// Walks the links, and checks that they visit the array in order and end with it.
template <class Record, class Describe>
std::vector<std::string> Walk(const Record* first, uint32_t count, Describe describe) {
    std::vector<std::string> texts;
    for (const Record* record = first; record; record = record->next) {
        EXPECT_EQ(record, first + texts.size());
        texts.push_back(describe(*record));
    }
    EXPECT_EQ(texts.size(), count);
    return texts;
}

std::string Text(const HostFunction& function) {
    const auto arguments = Walk(function.arguments.data, function.arguments.count, [](const auto& argument) {
        return argument.name + (":" + Text(argument.type)) + (argument.optional ? "?" : "") + argument.description;
    });
    const auto locations = Walk(function.locations, function.arguments.count, [](const auto& record) {
        return std::to_string(static_cast<uint32_t>(record.location));
    });
    return CheckedFormat("%1 %2 %3 (%4) @%5 -> %6 [%7]", std::string(function.name), HostMethod{function.method},
                         std::string(function.route), JoinStrings(arguments, " "), JoinStrings(locations, ""),
                         Text(function.result), Text(function.tags));
}

std::string Text(const HostTypeDescription& type) {
    const auto field = [](const auto& f) {
        return CheckedFormat("%1+%2:%3", std::string(f.name), uint32_t{f.offset}, Text(f.type)) +
               (f.optional ? "?" : "") + f.description;
    };
    const auto value = [](const auto& v) { return v.name + ("=" + std::to_string(v.value)); };
    const auto members =
        type.fields ? Walk(type.fields, type.memberCount, field) : Walk(type.enumValues, type.memberCount, value);
    return CheckedFormat("%1 %2$08X {%3} [%4]", std::string(type.name), uint32_t{type.key}, JoinStrings(members, " "),
                         Text(type.tags));
}

std::string Text(const HostEventDescription& event) {
    return JoinStrings(std::vector<std::string>{event.name, event.payloadType, event.description, Text(event.tags)},
                       "|");
}

template <class Record>
std::vector<std::string> Texts(HostArray<const Record> array) {
    return Walk(array.data, array.count, [](const Record& record) { return Text(record); });
}

TEST(Manifest, DescribesEndpointsTypesAndEvents) {
    StandIn::StandInHost host;
    RegisterScripted(host, [](PluginBase& plugin) {
        plugin.RegisterEndpoint(Get, "/", [] { return RemotingTypedResult<std::vector<Lamp>>(); });
        plugin.RegisterEndpoint(Put, "/lamps/{id}/", [](std::string, std::optional<Colour>, Lamp, int) { return true; })
            .AddPathArgument("id")
            .AddQueryArgument("colour", "Wanted")
            .AddBodyArgument("lamp")
            .AddArgument("n", ArgumentLocation::Header, "", {BindingTypeId::String});
        plugin.GetApiRegistry().RegisterFunction("WithoutEndpoint", 0);
        BeginTypeRegistration<Undeclared>(plugin.GetApiRegistry(), plugin.GetNamePrefix() + "Hollow");
    });
    const ApiManifest& manifest = *host.GetBlock().manifest;

    EXPECT_THAT(Texts(manifest.functions),
                ElementsAre("Get 2 / () @ -> 15/17/Lamp [Plugins,Plugin test-lamps]",
                            "PutLampsById 7 /lamps/{id} (id:12/0/ colour:16/0/Colour?Wanted lamp:17/0/Lamp n:12/0/) "
                            "@2154 -> 1/0/ [Plugins,Plugin test-lamps]"));
    EXPECT_THAT(Texts(manifest.types),
                testing::IsSupersetOf({
                    "Colour C0104201 {Green=7 Red=0} []",
                    "Lamp 1A3B0001 {colour+0:16/0/Colour watts+4:7/0/?At full brightness} [Plugins,Plugin test-lamps]",
                    "TestLampsHollow 1A3B0002 {} []",
                    "PluginManagerResource FA58397C {state+0:16/0/PluginManagerState} [tnclient]",
                }));
    EXPECT_THAT(Texts(manifest.types), testing::Contains(testing::StartsWith("BindingFullFunctionHelp ")));
    EXPECT_THAT(Texts(manifest.events),
                testing::AllOf(testing::SizeIs(6), testing::Contains("OnJsonApiEvent|PluginResourceEvent|Fired when a "
                                                                     "resource is changed.|tnclient")));
}

}  // namespace
}  // namespace Tarn::Testing
