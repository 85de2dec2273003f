// The input is a call from the host: a line each for the URL, the content type and a header, and the body. It goes
// through the routes, the query, the readers and the conversion to native types.
#include <map>
#include <optional>

#include "fuzz/Fuzzer.h"
#include "sdk/PluginBase.h"
#include "sdk/binding/TypeBuilder.h"
#include "tools/host/StandInHost.h"

namespace Tarn::Fuzzing {

// The gap between 0 and 7 leaves numbers that belong to no enumerator, so the input can hold a
// value that is neither Light nor Dark.
enum class Shade { Light, Dark = 7 };
TARN_TYPE_KEY(Shade, 0xF0220001)

struct Record {
    Shade shade{};
    std::optional<int8_t> small;
    std::vector<double> numbers;
    std::map<std::string, bool> toggles;
};
TARN_TYPE_KEY(Record, 0xF0220002)

namespace {

// Offers one endpoint with a typed body, one with an untyped value and one with a URL template, so
// that the same input format can reach each way of passing arguments.
class FuzzedPlugin : public PluginBase {
    void RegisterEndpoints() override {
        BeginTypeRegistration<Shade>(GetApiRegistry(), "Shade")
            .AddEnumValue("Light", Shade::Light)
            .AddEnumValue("Dark", Shade::Dark);
        BeginTypeRegistration<Record>(GetApiRegistry(), "Record")
            .AddField("shade", &Record::shade)
            .AddField("small", &Record::small)
            .AddField("numbers", &Record::numbers)
            .AddField("toggles", &Record::toggles);

        using enum HostMethod;
        // The handler gives back what it got, so an accepted record also has to be turned into an
        // answer.
        RegisterEndpoint(Post, "/records", [](Record record) { return record; }).AddBodyArgument("r");
        RegisterEndpoint(Post, "/any", [](BindingValue value) {
            return value;
        }).AddArgument("v", ArgumentLocation::Unspecified);
        // The calls below name the handler's parameters in their order: id is the uint64_t, rest
        // and part are the strings, on is the bool and list is the optional vector. Keep both
        // orders in step.
        RegisterEndpoint(Post, "/items/{id}/{+rest}.txt{#part}",
                         [](uint64_t, std::string, std::string, bool, std::optional<std::vector<Record>>) {})
            .AddPathArgument("id")
            .AddPathArgument("rest")
            .AddPathArgument("part")
            .AddQueryArgument("on")
            .AddArgument("list", ArgumentLocation::Unspecified);
    }
    bool Initialize() override { return true; }
    void Stop() override {}
};

// The first call starts the host, and later inputs share it. Whatever a request changes in it is
// therefore still there for the next one.
StandIn::StandInHost& Host() {
    // Never destroyed, because the logger may go first.
    static StandIn::StandInHost* const host = [] {
        auto* started = new StandIn::StandInHost({.onLog = [](const StandIn::LogLine&) {}});
        started->Register([](HostBlock* block) { RegisterPlugin(std::make_unique<FuzzedPlugin>(), *block, "fuzzed"); });
        started->Initialize();
        return started;
    }();
    return *host;
}

}  // namespace

std::vector<std::string> MakeSeeds() {
    return {
        "/records\napplication/json\n\n"
        R"({"shade": "Dark", "small": -3, "numbers": [1.5], "toggles": {"a": 1}})",
        "/records\napplication/vnd.api+json\n\n"
        R"({"data": {"attributes": {"shade": 7}}})",
        "/records\napplication/x-yaml; charset=utf-8\n\nshade: 0\nnumbers: [1, '2']",
        "/any\napplication/x-msgpack\n\n\x81\xa1k\x91\x01",
        "/any?v.a.2.b=%7B%22c%22%3A1%7D&v.d=---+x\n\nv.e:[1]\n",
        "/items/0x10/a%2Fb/c.txt#top?on&list.1.shade=Light&list.0.numbers.3=1e9\n\nlist:[]\n"};
}

void TestOneInput(std::string_view input) {
    StandIn::PluginCall call = {.method = HostMethod::Post, .url = std::string(TakeLine(input))};
    call.contentType = TakeLine(input);
    const std::string_view header = TakeLine(input);
    // Splits at the first colon and trims nothing: "v.e:[1]" gives the name "v.e" and the value
    // "[1]", and "a: b" keeps the space before b. A line without a colon adds no header.
    if (const size_t colon = header.find(':'); colon != std::string_view::npos) {
        call.headers.emplace(header.substr(0, colon), header.substr(colon + 1));
    }
    if (!input.empty()) call.body = input;
    // Error statuses other than 500 pass, since most inputs are not valid requests.
    Require(Host().Call(call).status != 500, "No request ends in an exception");
}

}  // namespace Tarn::Fuzzing
