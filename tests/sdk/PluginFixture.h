#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/PluginBase.h"
#include "sdk/binding/TypeBuilder.h"
#include "tests/support/Assertions.h"
#include "tests/support/BindingValues.h"
#include "tools/host/StandInHost.h"

namespace Tarn::Testing {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;
using enum HostMethod;

enum class Colour { Red, Green = 7 };
TARN_TYPE_KEY(Colour, 0xC0104201)

struct Lamp {
    Colour colour{};
    std::optional<uint32_t> watts;
};
TARN_TYPE_KEY(Lamp, 0x1A3B0001)

struct Undeclared {};
TARN_TYPE_KEY(Undeclared, 0x1A3B0002)

// Gives out the pieces one by one. A missing piece is a read error.
class PieceStream : public ResponseBodyStream {
public:
    explicit PieceStream(std::deque<std::optional<std::string>> pieces) : pieces_(std::move(pieces)) {}

    std::optional<Piece> Read(std::span<char> buffer) override {
        const std::optional<std::string> piece = pieces_.front();
        pieces_.pop_front();
        if (!piece) return {};
        return Piece{static_cast<uint32_t>(piece->copy(buffer.data(), buffer.size())), !pieces_.empty()};
    }
    uint32_t Size() const override { return 0; }

private:
    std::deque<std::optional<std::string>> pieces_;
};

// A plug-in whose hooks the test supplies. It declares Colour and Lamp.
class ScriptedPlugin : public PluginBase {
public:
    std::function<void(PluginBase&)> declare = [](PluginBase&) {};
    std::function<bool()> initialize = [] { return true; };
    std::function<void()> stop = [] {};

private:
    void RegisterEndpoints() override {
        BeginTypeRegistration<Colour>(GetApiRegistry(), "Colour")
            .AddEnumValue("Red", Colour::Red)
            .AddEnumValue("Green", Colour::Green);
        BeginTypeRegistration<Lamp>(GetApiRegistry(), "Lamp")
            .AddField("colour", &Lamp::colour)
            .AddField("watts", &Lamp::watts, "At full brightness")
            .AddTags(GetTags());
        declare(*this);
    }
    bool Initialize() override { return initialize(); }
    void Stop() override { stop(); }
};

// The host owns the result.
inline ScriptedPlugin& RegisterScripted(StandIn::StandInHost& host, std::function<void(PluginBase&)> declare = {}) {
    auto owner = std::make_unique<ScriptedPlugin>();
    ScriptedPlugin& plugin = *owner;
    if (declare) plugin.declare = std::move(declare);
    host.Register([&](HostBlock* block) { RegisterPlugin(std::move(owner), *block, "test-lamps"); });
    return plugin;
}

// An initialised plug-in in this process, behind the stand-in host.
class PluginTest : public testing::Test {
protected:
    explicit PluginTest(std::function<void(PluginBase&)> declare = {})
        : plugin(RegisterScripted(host, std::move(declare))) {
        host.Initialize();
        host.notices.Take();
    }

    StandIn::StandInHost host;
    ScriptedPlugin& plugin;
};

// The value, or the error with its status.
inline std::string Show(const StandIn::CallOutcome& outcome) {
    return outcome.Ok() ? Show(outcome.value) : std::to_string(outcome.status) + " " + *outcome.error;
}

}  // namespace Tarn::Testing
