#include "sdk/binding/NativeConversion.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_map>

#include "sdk/binding/TypeBuilder.h"
#include "tests/support/BindingValues.h"

namespace Tarn::Testing {
namespace {

enum class Colour { Red, Green };
TARN_TYPE_KEY(Colour, 1)

struct Lamp {
    std::string id;
    Colour colour = Colour::Red;
    uint16_t watts = 0;
};
TARN_TYPE_KEY(Lamp, 2)

struct Room {
    int32_t floor = 7;
    std::optional<Lamp> spare;
    std::vector<Lamp> lamps;
    std::map<std::string, double> levels;
    std::unordered_map<std::string, BindingValue> notes;
    BindingValue extra;
};
TARN_TYPE_KEY(Room, 3)

class NativeConversion : public testing::Test {
protected:
    NativeConversion() {
        BeginTypeRegistration<Colour>(registry_, "Colour")
            .AddEnumValue("Red", Colour::Red)
            .AddEnumValue("Green", Colour::Green);
        BeginTypeRegistration<Lamp>(registry_, "Lamp")
            .AddField("id", &Lamp::id, "", {.required = true})
            .AddField("colour", &Lamp::colour, "", {.omitWhenEmpty = true})
            .AddField("watts", &Lamp::watts, "", {.omitWhenEmpty = true});
        DeclareRoom(registry_);
    }

    static void DeclareRoom(BindingRegistry& registry) {
        BeginTypeRegistration<Room>(registry, "Room")
            .AddField("floor", &Room::floor)
            .AddField("spare", &Room::spare)
            .AddField("lamps", &Room::lamps)
            .AddField("levels", &Room::levels)
            .AddField("notes", &Room::notes)
            .AddField("extra", &Room::extra);
    }

    // The message, or "" on success.
    std::string Read(Room& room, std::string_view json) {
        BindingResult result;
        ValueToNative(result, room, Json(json), "room", registry_);
        return std::string(result.GetError());
    }

    BindingRegistry registry_;
};

TEST_F(NativeConversion, ARecordTravelsBothWays) {
    Room room;
    ASSERT_EQ(Read(room, R"({"floor": -1, "spare": {"id": "s", "watts": 40}, "unknown": 1, "extra": [true],
                             "lamps": [{"id": "a", "colour": "Green"}, null],
                             "levels": {"day": "0.5", "gone": null}, "notes": {"n": {"deep": 1}}})"),
              "");
    EXPECT_EQ(room.spare->watts, 40);
    EXPECT_EQ(room.lamps.at(0).colour, Colour::Green);
    EXPECT_EQ(Show(NativeToValue(room, registry_)),
              "{extra: [true], floor: -1, lamps: [{colour: enum(1), id: 'a'}, {id: ''}], levels: {day: 0.5f}, "
              "notes: {n: {deep: 1u}}, spare: {id: 's', watts: 40u}}");
}

TEST_F(NativeConversion, OnlyADisengagedOptionalIsLeftOutOfAPlainRecord) {
    EXPECT_EQ(Show(NativeToValue(Room(), registry_)), "{extra: null, floor: 7, lamps: [], levels: {}, notes: {}}");
    EXPECT_EQ(Show(NativeToValue(std::optional<Room>(), registry_)), "null");
}

TEST_F(NativeConversion, AbsentFieldsStayAndPresentContainersAreReplaced) {
    Room room{.spare = Lamp{"s", Colour::Green}, .lamps = {{"a"}}, .levels = {{"old", 1}}};
    ASSERT_EQ(Read(room, R"({"spare": null, "lamps": [], "levels": {"new": 2}})"), "");
    EXPECT_EQ(Show(NativeToValue(room, registry_)),
              "{extra: null, floor: 7, lamps: [], levels: {new: 2f}, notes: {}, spare: {colour: enum(1), id: 's'}}");

    ASSERT_EQ(Read(room, R"({"spare": {"id": "t"}})"), "");
    EXPECT_EQ(room.spare->colour, Colour::Red);
}

TEST_F(NativeConversion, TheFirstFailureIsReportedUnderItsFieldName) {
    const std::pair<const char*, const char*> cases[] = {
        {"null", "A value for 'room' is required."},
        {"[]", "Couldn't assign value to 'room' of type Room because the input not a structure."},
        {R"({"lamps": "a", "levels": 1})",
         "Couldn't assign value to 'lamps' of type vector because the input not a collection."},
        {R"({"levels": []})", "Couldn't assign value to 'levels' of type map because the input not a structure."},
        {R"({"levels": {"a": "x", "b": 1}})", "Value x for 'levels' of type double is in an incorrect format"},
        {R"({"lamps": [{"id": "a", "watts": 65536}, {}]})", "Value 65536 for 'watts' of type uint16 is out of range"},
        {R"({"spare": {"id": null}})",
         "Couldn't assign value to 'spare' of type Lamp because the input structure doesn't have required field 'id'."},
    };
    for (const auto& [json, message] : cases) {
        Room room;
        EXPECT_EQ(Read(room, json), message);
        EXPECT_FALSE(room.spare) << json;
    }
}

TEST_F(NativeConversion, AnUndeclaredRecordFailsBothWays) {
    BindingRegistry withoutLamp;
    DeclareRoom(withoutLamp);

    Room room{.lamps = {{"a"}}};
    EXPECT_EQ(Show(NativeToValue(room, withoutLamp)),
              "Couldn't convert native value because it's an unregistered structure.");
    BindingResult result;
    ValueToNative(result, room, Json(R"({"spare": {}})"), "room", withoutLamp);
    EXPECT_EQ(
        result.GetError(),
        "Couldn't assign value to 'spare' because the input is an unregistered structure or not a structure at all.");
}

}  // namespace
}  // namespace Tarn::Testing
