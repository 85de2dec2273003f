// A small but complete plug-in, built as a library of its own: it keeps a list of rooms and a clock.

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "sdk/ExternalWebRequest.h"
#include "sdk/InstallSettings.h"
#include "sdk/PluginExport.h"
#include "sdk/binding/TypeBuilder.h"
#include "sdk/events/ResourcePublishing.h"

namespace Tarn::Sample {

struct Room {
    std::string id;
    std::string owner;
    bool lit = false;
    uint32_t floor = 0;
    std::vector<std::string> things;
};
TARN_TYPE_KEY(Room, 0x5A3B1E01)

class SamplePlugin final : public PluginBase {
    void RegisterEndpoints() override {
        BeginTypeRegistration<Room>(GetApiRegistry(), GetNamePrefix() + "Room")
            .AddField("id", &Room::id)
            .AddField("owner", &Room::owner)
            .AddField("lit", &Room::lit)
            .AddField("floor", &Room::floor)
            .AddField("things", &Room::things);

        RegisterEndpoint(HostMethod::Get, "/sample/v1/rooms", &SamplePlugin::GetRooms, this);
        RegisterEndpoint(HostMethod::Put, "/sample/v1/rooms/{id}", &SamplePlugin::PutRoom, this)
            .AddPathArgument("id")
            .AddArgument("floor", ArgumentLocation::Unspecified)
            .AddArgument("Owner", ArgumentLocation::Header)
            .AddQueryArgument("lit")
            .AddBodyArgument("things");
    }

    bool Initialize() override {
        static int starts = 0;
        LogPrintf(LogLevel::Okay, LogCategory::kGeneral, "Start %d of this library", ++starts);
        ticks_ = GetInstallSetting<uint32_t>(*this, "sample/ticks").ValueOr(0);
        GetScheduler().StartTimer("sample.clock", 3600, [this] {
            PublishResource(*this, PluginResourceEventType::Update, "/sample/v1/clock", ++ticks_);
        });
        GetResourceObserver().ObserveResource("/tarnclient/region-locale", [this](const PluginResourceEvent& event) {
            GetTelemetrySender().SendTelemetryEventAsync("locale", {{"is", event.data.FindField("locale").ToText()}});
        });
        SendExternalGetRequest(*this, "http://127.0.0.1/hello", [](const ExternalWebResult&) {});
        return true;
    }

    // Saves by way of another thread, as a plug-in with workers would.
    void Stop() override {
        bool saved = false;
        const auto worker = std::async(std::launch::async, [&] {
            SetInstallSetting(*this, "sample/ticks", ticks_);
            GetScheduler().ScheduleTask("sample.saved", [&] { saved = true; });
        });
        while (!saved) YieldToHost(*this);
        SendExternalGetRequest(*this, "http://127.0.0.1/goodbye", [](const ExternalWebResult&) {});
    }

    RemotingTypedResult<std::vector<Room>> GetRooms() const {
        if (rooms_.empty()) return MakeNotFoundError();
        return rooms_;
    }

    void PutRoom(const std::string& id, uint32_t floor, const std::optional<std::string>& owner, bool lit,
                 std::vector<std::string> things) {
        rooms_.push_back({id, owner.value_or("nobody"), lit, floor, std::move(things)});
        PublishResource(*this, PluginResourceEventType::Create, "/sample/v1/rooms/" + id, rooms_.back());
    }

    std::vector<Room> rooms_;
    uint32_t ticks_ = 0;
};

}  // namespace Tarn::Sample

TARN_EXPORT_PLUGIN(load_sample, Tarn::Sample::SamplePlugin, "sample")
