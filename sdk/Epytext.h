// Help as epytext, the markup of Python documentation strings. A document is its description, a blank line and its
// fields; lines end with CR LF:
//
//     Switches a lamp.
//
//     @param id: Which lamp
//     @type id: uint32
//     @rtype: list[L{Lamp}]
//     @tags: lights, home
#pragma once

#include <string>
#include <string_view>

#include "sdk/binding/BindingRecords.h"

namespace Tarn {

std::string WriteEpytextHelp(const FunctionDescriptor& function);
std::string WriteEpytextHelp(const TypeRecord& type);
std::string WriteEpytextHelp(const EventRecord& event);

// Names one level of nesting: a vector of vectors is "list[list[]]". A record or enum that was never declared is
// "struct" or "enum".
std::string EpytextTypeName(const TypeRef& type);

// Escapes braces, and a leading dash, which would start a list. The text ends at its first NUL.
std::string EscapeEpytext(std::string_view text);

}  // namespace Tarn
