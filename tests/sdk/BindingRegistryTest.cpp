#include "sdk/binding/BindingRegistry.h"

#include <gmock/gmock.h>

#include "sdk/binding/BuiltinTypes.h"
#include "sdk/binding/TypeBuilder.h"

namespace Tarn::Testing {
namespace {

using testing::ElementsAre;

enum class Level { Low, High };
TARN_TYPE_KEY(Level, 0x0B235B64)

TEST(BindingRegistry, TheFirstDeclarationOfANameStands) {
    BindingRegistry registry;
    BeginTypeRegistration<Level>(registry, "Level").AddTag("a").AddTag("").AddTags({"b", "a"});
    BeginTypeRegistration<Level>(registry, "Level").AddTag("c").SetDescription("d").AddEnumValue("Low", Level::Low);
    BeginEventRegistration<Level>(registry, "OnLevel").SetDescription("first");
    BeginEventRegistration<Level>(registry, "OnLevel").SetDescription("second");
    const FunctionDescriptor* function = registry.RegisterFunction("Get", 2);

    const TypeRecord* type = registry.FindRegisteredType(TypeIdText<Level>());
    ASSERT_THAT(registry.GetTypes(), ElementsAre(type));
    EXPECT_THAT(type->tags, ElementsAre("a", "b", "a"));
    EXPECT_EQ(type->description, "");
    EXPECT_TRUE(type->enumValues.empty());
    EXPECT_EQ(registry.GetEvents().at(0)->description, "first");
    EXPECT_EQ(registry.RegisterFunction("Get", 0), nullptr);
    EXPECT_EQ(registry.FindFunction("Get"), function);
    EXPECT_EQ(function->arguments.size(), 2u);
    EXPECT_EQ(registry.FindFunction("get"), nullptr);
}

TEST(BindingRegistry, AnEnumNumberGoesByItsFirstNameInByteOrder) {
    BindingRegistry registry;
    EXPECT_EQ(registry.EnumValueName(TypeIdText<Level>(), 1), nullptr);
    BeginTypeRegistration<Level>(registry, "Level")
        .AddEnumValue("Top", Level::High)
        .AddEnumValue("High", Level::Low)
        .AddEnumValue("High", Level::High);
    EXPECT_STREQ(registry.EnumValueName(TypeIdText<Level>(), 1), "High");
    EXPECT_EQ(registry.EnumValueName(TypeIdText<Level>(), 0), nullptr);
}

TEST(BindingRegistry, ATypeWithoutANativeOneIsNotFoundByKey) {
    BindingRegistry registry;
    const TypeRecord* type = registry.RegisterType(0, "Opaque", TypeIdText<void>(), false);
    EXPECT_THAT(registry.GetTypes(), ElementsAre(type));
    EXPECT_EQ(registry.FindRegisteredType(TypeIdText<void>()), nullptr);
}

TEST(BindingRegistry, BuiltinsJoinEarlierDeclarationsOnceAndThenStartOver) {
    BindingRegistry registry;
    BeginTypeRegistration<Level>(registry, "Level");
    registry.RegisterBuiltins();
    EXPECT_EQ(registry.GetTypes().size(), 16u);

    registry.RegisterFunction("Get", 0);
    registry.RegisterBuiltins();
    EXPECT_EQ(registry.GetTypes().size(), 15u);
    EXPECT_EQ(registry.FindRegisteredType(TypeIdText<Level>()), nullptr);
    EXPECT_TRUE(registry.GetFunctions().empty());

    EXPECT_STREQ(registry.EnumValueName(TypeIdText<BindingAsyncState>(), 4), "Succeeded");
    EXPECT_THAT(registry.FindRegisteredType({0x96EAAF44})->tags, ElementsAre("$builtin", "async"));
    EXPECT_EQ(registry.GetEvents().at(0)->payload->name, "BindingCallbackEvent");
}

TEST(BindingRegistry, BuiltinTypesComeAfterTheTypesTheyContain) {
    BindingRegistry registry;
    registry.RegisterBuiltins();
    for (const TypeRecord* type : registry.GetTypes()) {
        EXPECT_EQ(registry.FindRegisteredType(type->staticType), type) << type->name;
        for (const FieldRecord& field : type->fields) {
            const bool isRecord =
                field.type.id == BindingTypeId::Struct || field.type.elementId == BindingTypeId::Struct;
            EXPECT_EQ(field.type.type != nullptr, isRecord) << type->name << "." << field.name;
        }
    }
}

}  // namespace
}  // namespace Tarn::Testing
