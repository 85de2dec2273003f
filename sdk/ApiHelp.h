#pragma once

#include "sdk/HelpTypes.h"
#include "sdk/binding/BindingRecords.h"

namespace Tarn {

// Describes everything declared in the registry, as a structure with the fields "functions", "types" and "events".
//
// In the format Full each is a collection of help records in name order; a record stays empty when the registry lacks
// the help types. In the format Epytext each is a structure of documents by name. A field with nothing to list is an
// empty value, and so are all three in an unknown format.
BindingValue BuildApiHelp(const BindingRegistry& registry, BindingHelpFormat format);

// Names one level of nesting: the elements of a vector of vectors are just "vector".
BindingFullTypeIdentifier BuildTypeIdentifier(const TypeRef& type);

}  // namespace Tarn
