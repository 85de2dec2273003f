#include "sdk/ApiHelp.h"

#include <gtest/gtest.h>

#include <map>

#include "sdk/Epytext.h"
#include "sdk/api/BuiltinFunctions.h"
#include "sdk/binding/TypeBuilder.h"
#include "tests/support/BindingValues.h"

namespace Tarn::Testing {
namespace {

enum class Mode { Zeta, Alpha };
TARN_TYPE_KEY(Mode, 1)

struct Job {
    Mode mode = Mode::Zeta;
    std::optional<int32_t> limit;
};
TARN_TYPE_KEY(Job, 2)

class ApiHelp : public testing::Test {
protected:
    ApiHelp() {
        BeginTypeRegistration<Mode>(registry_, "Mode")
            .AddEnumValue("Zeta", Mode::Zeta, "Last")
            .AddEnumValue("Alpha", Mode::Alpha);
        BeginTypeRegistration<Job>(registry_, "Job")
            .SetDescription("Work.")
            .AddField("mode", &Job::mode, "How")
            .AddField("limit", &Job::limit);
        BeginEventRegistration<Job>(registry_, "OnJob").SetDescription("Done.").AddTag("jobs");

        registry_.RegisterFunction("b", 0);
        FunctionDescriptor& start = *registry_.RegisterFunction("Start", 1);
        start.description = "Starts {it}.";
        start.help = "- slowly";
        start.async = true;
        start.result = TypeRefOf<Job>(registry_);
        start.tags = {"one", "two"};
        SetArgumentType(start, 0, TypeRefOf<std::vector<Mode>>(registry_), true);
        AddFunctionArgument(start, 0, "modes", "Which");
    }

    BindingRegistry registry_;
};

TEST_F(ApiHelp, FullFormatListsEverythingByName) {
    registry_.RegisterBuiltins();
    const BindingValue help = BuildApiHelp(registry_, BindingHelpFormat::Full);

    EXPECT_EQ(Show(help.FindField("functions")),
              "[{arguments: [{description: 'Which', name: 'modes', optional: true, "
              "type: {elementType: 'Mode', type: 'vector'}}], async: 'Job', description: 'Starts {it}.', "
              "help: '- slowly', name: 'Start', nameSpace: '', returns: {elementType: '', type: 'Job'}, "
              "tags: ['one', 'two'], threadSafe: false}, "
              "{arguments: [], async: '', description: '', help: '', name: 'b', nameSpace: '', "
              "returns: {elementType: '', type: ''}, tags: [], threadSafe: false}]");
    EXPECT_EQ(
        Show(help.FindField("events").FindElement(1)),
        "{description: 'Done.', name: 'OnJob', nameSpace: '', tags: ['jobs'], type: {elementType: '', type: 'Job'}}");

    const BindingValue& types = help.FindField("types");
    ASSERT_EQ(types.Count(), 17u);
    EXPECT_EQ(Show(types.FindElement(15)),
              "{description: 'Work.', fields: ["
              "{description: 'How', name: 'mode', offset: 0u, optional: false, type: {elementType: '', type: 'Mode'}}, "
              "{description: '', name: 'limit', offset: 4u, optional: true, type: {elementType: '', type: 'int32'}}], "
              "name: 'Job', nameSpace: '', size: 12u, tags: [], values: []}");
    EXPECT_EQ(Show(types.FindElement(16).FindField("values")),
              "[{description: '', name: 'Alpha', value: 1}, {description: 'Last', name: 'Zeta', value: 0}]");

    // The answer has the shape that it declares for itself.
    BindingResult result;
    BindingFullApiHelp native;
    ValueToNative(result, native, help, "help", registry_);
    EXPECT_EQ(NativeToValue(native, registry_).Value(), help);
}

TEST_F(ApiHelp, EpytextFormatHasADocumentPerName) {
    const BindingValue help = BuildApiHelp(registry_, BindingHelpFormat::Epytext);
    EXPECT_EQ(help.FindField("functions").FindField("Start").GetString(),
              "Starts E{lb}itE{rb}.\r\n\r\nE{-} slowly\r\n\r\n@param modes: Which\r\n"
              "@type modes: list[L{Mode}] (optional)\r\n@rtype: L{Job}\r\n@tags: one, two\r\n");
    EXPECT_EQ(
        help.FindField("types").FindField("Job").GetString(),
        "Work.\r\n\r\n@ivar mode: How\r\n@type mode: L{Mode}\r\n@ivar limit:\r\n@type limit: int32 (optional)\r\n");
    EXPECT_EQ(help.FindField("types").FindField("Mode").GetString(), "@cvar Alpha: 1\r\n@cvar Zeta: 0, Last\r\n");
    EXPECT_EQ(Show(help.FindField("events")), "{OnJob: 'Done.\r\n\r\n@type: L{Job}\r\n@tags: jobs\r\n'}");
    EXPECT_EQ(EscapeEpytext("--a-b"), "E{-}-a-b");
}

TEST_F(ApiHelp, WhatCannotBeDescribedStaysEmpty) {
    EXPECT_EQ(Show(BuildApiHelp(registry_, BindingHelpFormat::Full)),
              "{events: [null], functions: [null, null], types: [null, null]}");
    EXPECT_EQ(Show(BuildApiHelp(registry_, BindingHelpFormat{3})), "{events: null, functions: null, types: null}");
}

TEST_F(ApiHelp, IsTheOnlyBuiltinFunction) {
    registry_.RegisterBuiltins();
    EXPECT_EQ(RunBuiltinFunction(registry_, "Help").result.Value(), BuildApiHelp(registry_, BindingHelpFormat::Full));

    const ApiCallResult other = RunBuiltinFunction(registry_, "help");
    EXPECT_EQ(other.result.GetError(), "Unsupported builtin function");
    EXPECT_EQ(other.details.status, 400u);
}

TEST_F(ApiHelp, TypeNames) {
    const struct {
        TypeRef type;
        const char* native;
        const char* epytext;
    } cases[] = {
        {TypeRefOf<void>(registry_), "/", ""},
        {TypeRefOf<uint64_t>(registry_), "uint64/", "uint64"},
        {TypeRefOf<BindingValue>(registry_), "object/", "object"},
        {TypeRefOf<std::map<std::string, double>>(registry_), "map/double", "dict[double]"},
        {TypeRefOf<std::vector<std::vector<Job>>>(registry_), "vector/vector", "list[list[]]"},
        {{BindingTypeId::Blob}, "blob/", "bytearray"},
        {{BindingTypeId::Struct}, "struct/", "struct"},
        {{BindingTypeId{20}}, "/", ""},
    };
    for (const auto& [type, native, epytext] : cases) {
        const BindingFullTypeIdentifier identifier = BuildTypeIdentifier(type);
        EXPECT_EQ(identifier.type + "/" + identifier.elementType, native);
        EXPECT_EQ(EpytextTypeName(type), epytext);
    }
}

}  // namespace
}  // namespace Tarn::Testing
