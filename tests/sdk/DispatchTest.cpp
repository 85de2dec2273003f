#include <stdexcept>

#include "sdk/api/RequestDecoding.h"
#include "tests/sdk/PluginFixture.h"

namespace Tarn::Testing {
namespace {

using namespace std::string_literals;
using StandIn::PluginCall;

void DeclareEndpoints(PluginBase& plugin) {
    plugin.RegisterEndpoint(Post, "/echo", [](BindingValue value) { return value; })
        .AddArgument("v", ArgumentLocation::Unspecified);
    plugin.RegisterEndpoint(Post, "/body/", [](BindingValue value) { return value; }).AddBodyArgument("v");
    plugin
        .RegisterEndpoint(Put, "/lamps/{id}",
                          [](uint8_t id, bool on, const std::optional<std::string>& mode) {
                              return CheckedFormat("%1 %2 %3", int{id}, on ? "on" : "off", mode.value_or("-"));
                          })
        .AddPathArgument("id")
        .AddQueryArgument("on")
        .AddArgument("Mode", ArgumentLocation::Header);
    plugin.RegisterEndpoint(Post, "/list", [](std::vector<int> list, std::optional<int>, int) { return list; })
        .AddQueryArgument("list")
        .AddQueryArgument("optional")
        .AddQueryArgument("required");

    plugin.RegisterEndpoint(Get, "/first", [] { return Colour::Green; });
    plugin.RegisterEndpoint(Get, "/first/", [](int) { return Colour::Red; }).AddQueryArgument("n");
    plugin.RegisterEndpoint(Get, "/undeclared", [] { return Undeclared(); });
    plugin.RegisterEndpoint(Get, "/throws", [] { throw std::runtime_error("boom"); });
    plugin
        .RegisterEndpoint(Get, "/detailed",
                          [](bool fail) {
                              RemotingTypedResult<Lamp> result = Lamp{Colour::Green};
                              if (fail) result = MakeNotFoundError("100%% gone");
                              result.details.contentType = "text/plain";
                              result.details.headers = {{"etag", "1"}};
                              result.details.stream.reset(new PieceStream({"ab", "", "c"}));
                              return result;
                          })
        .AddQueryArgument("fail");
    plugin.GetApiRegistry().AddFunctionEntry(Get, "/word", 0, [](const FunctionEntry&, const RequestContext& request) {
        return MakeUnsignedValue(request.userWord);
    });
}

class Dispatch : public PluginTest {
protected:
    Dispatch() : PluginTest(DeclareEndpoints) {}

    struct Case {
        PluginCall call;
        std::string expected;
    };

    void Check(std::initializer_list<Case> cases) {
        for (const auto& [call, expected] : cases) {
            EXPECT_THAT(Show(host.Call(call)), testing::StartsWith(expected)) << call.url.substr(0, 80);
        }
    }

    static PluginCall Body(std::string contentType, std::string body, std::string url = "/body") {
        return {.method = Post, .url = std::move(url), .contentType = std::move(contentType), .body = std::move(body)};
    }
};

TEST_F(Dispatch, BindsPathQueryAndHeaders) {
    Check({
        {{Put, "/lamps/5"}, "'5 off -'"},
        {{Put, "/lamps/5?on"}, "'5 on -'"},
        {{Put, "/lamps/0x10?on=1&on=false"}, "'16 off -'"},
        {{Put, "/lamps/5", {}, {{"mode", "dim"}, {"on", "1"}, {"other", "x"}}}, "'5 off dim'"},
        {{Put, "/lamps/5", {}, {{"Mode", "dim"}}}, "'5 off -'"},
        {{Post, "/echo?v=query", {}, {{"v", "header"}}}, "'query'"},
        {{Post, "/list?list&optional=&required=1"}, "[]"},
        {{Post, "/echo?v="}, "{}"},
        {{Post, "/list?list&required"}, "0 Expected value for argument 'required'."},
        {{Post, "/list?list"}, "0 A value for 'required' is required."},
        {{Put, "/lamps/256"}, "0 Value 256 for 'id' of type uint8 is out of range"},
        {{Put, "/lamps/5?off"}, "0 Unknown argument 'off' for 'PutLampsById'."},
        {{Put, "/lamps/5?on&"}, "0 Unknown argument '' for 'PutLampsById'."},
        {{Put, "/lamps/5?id=6"}, "0 Argument 'id' for 'PutLampsById' was specified in an invalid location."},
    });
}

TEST_F(Dispatch, BindsTheHostsArgumentList) {
    const BindingValue yes = MakeBoolValue(true);
    const BindingValue dim = MakeStringValue("dim");
    Check({
        {{Put, "/lamps/5", {{{}, yes}, {{}, dim}}}, "'5 on dim'"},
        {{Put, "/lamps/5?on=0", {{"Mode", dim}, {"on", yes}}}, "'5 on dim'"},
        {{Put, "/lamps/5", {{{}, yes}, {{}, dim}, {{}, dim}}}, "0 Unknown argument '3' for 'PutLampsById'."},
        {{Put, "/lamps/5", {{"mode", dim}}}, "0 Unknown argument 'mode' for 'PutLampsById'."},
    });
}

TEST_F(Dispatch, DecodesStructuredParameters) {
    Check({
        {{Post, "/echo?v=+{%22a%22:1}"}, "{a: 1u}"},
        {{Post, "/echo?v=---+[yes]"}, "[true]"},
        {{Post, "/echo?v=%91%C3%C2"}, "[true]"},
        {{Put, "/lamps/5", {}, {{"mode", "[text"}}}, "'5 off [text'"},
        {{Post, "/echo?v=["}, "0 Couldn't deserialize JSON value for parameter 'v' of 'PostEcho': Error: "},
        {{Post, "/echo?v=---+["}, "0 Couldn't deserialize YAML value for parameter 'v' of 'PostEcho': YAML "},
        {{Post, "/echo?v=%92%C3"}, "0 Couldn't deserialize MessagePack value for parameter 'v' of 'PostEcho': "},
        {{Post, "/echo?v.items.2.name=x&v.n=[1]"}, "{items: [null, null, {name: 'x'}], n: '[1]'}"},
        {{Post, "/echo?v.0x1=y"}, "[null, 'y']"},
        {{Post, "/echo?v.1a=y"}, "0 Index 1a is in an incorrect format"},
    });
    EXPECT_EQ(Show(DecodeParameter("\x01\x02", {.contentType = "Application/Octet-Stream"})), "blob(AQI=)");
    EXPECT_EQ(Show(DecodeParameter("[1]", {.contentType = "text/plain", .isContainer = true})), "'[1]'");
    EXPECT_EQ(Show(DecodeParameter("yes", {.contentType = "text/x-yaml"})), "true");
}

TEST_F(Dispatch, LimitsWhatParameterNamesCanBuild) {
    std::string deepest = "/echo?v";
    for (size_t i = 0; i < kMaxNestingDepth; ++i) deepest += ".a";
    Check({
        {{Post, deepest + "=x"}, "{a: {a: "},
        {{Post, deepest + ".a=x"}, "0 Argument 'v' for 'PostEcho' is nested too deeply."},
        {{Post, "/echo?v.2147483647=x"}, "0 Index 2147483647 is out of range"},
        {{Post, "/echo?v.99999999999999999999=x"}, "0 Index 99999999999999999999 is out of range"},
        {{Post, "/echo?v.a.40000=x&v.b.40000=x"}, "0 Index 40000 is out of range"},
    });
}

TEST_F(Dispatch, ReadsTheBodyByItsContentType) {
    Check({
        {Body("APPLICATION/JSON; charset=utf-8", "[1]"), "[1u]"},
        {Body("application/vnd.api+json", "[1]\0junk"s), "[1u]"},
        {Body("application/json", " \n"), "null"},
        {Body("application/x-yaml", "a: b\0: ["s), "{a: 'b'}"},
        {Body("application/x-msgpack", "\x92\0\xC3"s), "[0, true]"},
        {Body("application/x-msgpack", "\xC3\xC3"), "0 Extra MessgePack data found in body"},
        {Body("application/json", "["), "0 Error: "},
        {Body("text/plain", "1"), "0 Unsupported body content type"},
        {Body("text/plain", "ignored", "/echo?v=1"), "'1'"},
        {Body("text/plain", "1", "/body?x"), "0 Unsupported body content type"},
        {Body("application/json", "1", "/body?x"), "0 Unknown argument 'x' for 'PostBody'."},
    });
}

TEST_F(Dispatch, EndsATextBodyAtItsByteCount) {
    const HostFunction& function = SpanOf(host.GetBlock().manifest->functions)[1];
    for (const char* contentType : {"application/json", "application/x-yaml"}) {
        const HostRequest request{.method = Post,
                                  .url = "/body",
                                  .userData = function.userData,
                                  .contentType = contentType,
                                  .body = {"1234", 2}};
        HostResponse response{};
        function.call(&response, &request);
        EXPECT_EQ(uint64_t{response.result.value.unsignedNumber}, 12u);
        response.deleter(&response);
    }
}

TEST_F(Dispatch, RefusesACallThatDoesNotFitTheFunctionsRoute) {
    const HostFunction& lamps = SpanOf(host.GetBlock().manifest->functions)[2];
    for (const PluginCall& call : {PluginCall{Put, "/lamps"}, {Post, "/lamps/5"}, {HostMethod{99}, "/lamps/5"}}) {
        EXPECT_EQ(Show(CallFunction(lamps, call)), "404 Invalid function");
    }
}

TEST_F(Dispatch, PassesTheUserWordOn) { Check({{{.url = "/word", .userWord = 0xFFFF0001}, "4294901761u"}}); }

TEST_F(Dispatch, AnswersWithTheHandlersResult) {
    Check({
        {{Get, "/first"}, "'Green'"},
        {{Get, "/first?n=1"}, "0 Unknown argument 'n' for 'GetFirst'."},
        {{Get, "/undeclared"}, "0 Couldn't convert native value because it's an unregistered structure."},
        {{Get, "/throws"}, "500 Internal error"},
    });
    EXPECT_THAT(host.LogMessages(), ElementsAre("Exception in GetThrows: boom"));

    const StandIn::CallOutcome found = host.Call(Get, "/detailed");
    EXPECT_EQ(Show(found), "{colour: 'Green'}");
    EXPECT_EQ(found.contentType, "text/plain");
    EXPECT_EQ(found.streamedBody, "abc");

    const StandIn::CallOutcome failed = host.Call(Get, "/detailed?fail");
    EXPECT_EQ(Show(failed), "404 100% gone");
    EXPECT_THAT(failed.headers, ElementsAre(Pair("etag", "1")));
    EXPECT_FALSE(failed.streamedBody);
}

}  // namespace
}  // namespace Tarn::Testing
