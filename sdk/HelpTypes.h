// The records in which the API describes itself. They are declared like any other, so they appear in their own help.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/binding/BindingRecords.h"

namespace Tarn {

enum class BindingHelpFormat : int32_t { Full = 1, Epytext = 2 };
TARN_TYPE_KEY(BindingHelpFormat, 0x2698AA94)

struct BindingFullTypeIdentifier {
    std::string type;
    std::string elementType;  // of a vector or a map
};
TARN_TYPE_KEY(BindingFullTypeIdentifier, 0x88B6D4CA)

struct BindingFullArgumentHelp {
    std::string name;
    std::string description;
    BindingFullTypeIdentifier type;
    bool optional = false;
};
TARN_TYPE_KEY(BindingFullArgumentHelp, 0x65FF9F6F)

struct BindingFullFunctionHelp {
    std::string name;
    std::string nameSpace;
    std::vector<BindingFullArgumentHelp> arguments;
    BindingFullTypeIdentifier returns;
    std::string description;
    std::string help;
    bool threadSafe = false;
    std::string async;  // the result type's name when the function is asynchronous
    TagList tags;
};
TARN_TYPE_KEY(BindingFullFunctionHelp, 0x835D167A)

struct BindingFullEnumValueHelp {
    std::string name;
    std::string description;
    int32_t value = 0;
};
TARN_TYPE_KEY(BindingFullEnumValueHelp, 0xD0706E0C)

struct BindingFullFieldHelp {
    std::string name;
    std::string description;
    uint32_t offset = 0;
    BindingFullTypeIdentifier type;
    bool optional = false;
};
TARN_TYPE_KEY(BindingFullFieldHelp, 0x5E9DFDF6)

struct BindingFullTypeHelp {
    std::string name;
    std::string nameSpace;
    uint32_t size = 0;
    std::string description;
    TagList tags;
    std::vector<BindingFullFieldHelp> fields;      // of a struct, in declaration order
    std::vector<BindingFullEnumValueHelp> values;  // of an enum, by name
};
TARN_TYPE_KEY(BindingFullTypeHelp, 0x7534AFEA)

struct BindingFullEventHelp {
    std::string name;
    std::string nameSpace;
    BindingFullTypeIdentifier type;
    std::string description;
    TagList tags;
};
TARN_TYPE_KEY(BindingFullEventHelp, 0x6178093A)

// The shape of BuildApiHelp's answer in the format Full.
struct BindingFullApiHelp {
    std::vector<BindingFullFunctionHelp> functions;
    std::vector<BindingFullTypeHelp> types;
    std::vector<BindingFullEventHelp> events;
};
TARN_TYPE_KEY(BindingFullApiHelp, 0x7DFB1102)

void RegisterHelpTypes(BindingRegistry& registry);

}  // namespace Tarn
