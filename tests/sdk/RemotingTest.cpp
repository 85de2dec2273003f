#include "sdk/InstallSettings.h"
#include "tests/sdk/PluginFixture.h"

namespace Tarn::Testing {
namespace {

using StandIn::ServiceRequest;

class Remoting : public PluginTest {
protected:
    void Stream(const std::deque<std::optional<std::string>>& pieces) {
        host.services.Handle(Get, "/stream", [pieces](const ServiceRequest&) {
            return ApiCallResult({}, {.stream = std::make_unique<PieceStream>(pieces)});
        });
    }

    // Counts yields, each of which runs the job once.
    void CountYields() {
        host.jobs.Post("count", [this] {
            ++yields;
            CountYields();
        });
    }

    int yields = 0;
};

TEST_F(Remoting, SendsNativeArgumentsInOrder) {
    host.services.Handle(Put, "/x", [](const ServiceRequest&) { return ApiCallResult({}, {.status = 404}); });
    EXPECT_OK(SendRemotingCommand(plugin, Put, "/x", -1, std::string("a"), Lamp{Colour::Green}));
    EXPECT_THAT(host.services.requests.Take().at(0).arguments,
                ElementsAre(Json("-1"), Json(R"("a")"), Json(R"({"colour": "Green"})")));

    EXPECT_FAILS(SendRemotingCommand(plugin, Put, "/x", std::string("a"), Undeclared()), FailureCode{400},
                 "Request not sent: Error converting parameters for PUT /x: Couldn't convert native value");
    EXPECT_THAT(host.services.requests.All(), IsEmpty());
}

TEST_F(Remoting, AnErrorResponseCarriesTheStatusAndFields) {
    host.services.Handle(Post, "/x", [](const ServiceRequest&) { return RemotingError{503, "Busy {now} 5%"}; });
    const Maybe<void> result = SendRemotingCommand(plugin, Post, "/x");
    EXPECT_FAILS(result, FailureCode{503}, "Error response for POST /x: Busy {now} 5%");
    const FieldMap& fields = result.GetFailure().GetFields();
    EXPECT_THAT(fields.Get<std::string>("method"), testing::Pointee(std::string("POST")));
    EXPECT_THAT(fields.Get<std::string>("url"), testing::Pointee(std::string("/x")));
    EXPECT_THAT(fields.Get<std::string>("error"), testing::Pointee(std::string("Busy {now} 5%")));
}

TEST_F(Remoting, InstallSettingsComeBackAsRecords) {
    EXPECT_FAILS(GetInstallSetting(plugin, "lamp"), FailureCode{404});
    EXPECT_TRUE(SetInstallSetting(plugin, "lamp/colour", Colour::Green));
    EXPECT_TRUE(SetInstallSetting(plugin, "lamp/watts", MakeSignedValue(40)));
    EXPECT_THAT(*GetInstallSetting<Lamp>(plugin, "lamp"), testing::FieldsAre(Colour::Green, 40u));
    EXPECT_FAILS(GetInstallSetting<bool>(plugin, "lamp"), FailureCode::Unspecified,
                 "Error converting response for GET /data-store/v1/install-settings/lamp: Couldn't assign value to "
                 "'<result>' of type bool");

    host.services.Handle(Post, "/{+any}", [](const ServiceRequest&) { return RemotingError{500, "Full"}; });
    EXPECT_FALSE(SetInstallSetting(plugin, "lamp", true));
}

TEST_F(Remoting, AStreamedResponseYieldsOnlyAfterShortPieces) {
    CountYields();
    Stream({"[1," + std::string(4093, ' '), "2,", "", "3]"});
    EXPECT_THAT(*SendRemotingRequest<std::vector<int>>(plugin, Get, "/stream"), ElementsAre(1, 2, 3));
    EXPECT_EQ(yields, 2);

    Stream({""});
    EXPECT_TRUE(SendRemotingRequest<BindingValue>(plugin, Get, "/stream")->IsEmpty());
}

TEST_F(Remoting, ABrokenOrUnreadStreamIsReleased) {
    const std::string prefix = "Error reading streamed response for GET /stream: ";
    Stream({"[1", std::nullopt});
    EXPECT_FAILS(SendRemotingRequest<int>(plugin, Get, "/stream"), FailureCode{}, prefix + "Stream read error");
    Stream({"[1"});
    EXPECT_FAILS(SendRemotingRequest<int>(plugin, Get, "/stream"), FailureCode{}, prefix + "Error: ");
    EXPECT_OK(SendRemotingCommand(plugin, Get, "/stream"));
}

TEST_F(Remoting, DeserializesJsonText) {
    const BindingRegistry& registry = plugin.GetBindingRegistry();
    EXPECT_EQ(DeserializeJsonText<Lamp>(R"({"watts": 5})", registry)->watts, 5u);
    EXPECT_FAILS(DeserializeJsonText<Lamp>("{", registry), FailureCode{}, "at offset 1");
    EXPECT_FAILS(DeserializeJsonText<Lamp>("", registry), FailureCode{}, "A value for '<value>' is required.");
}

}  // namespace
}  // namespace Tarn::Testing
