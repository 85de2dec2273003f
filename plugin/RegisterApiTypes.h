#pragma once

#include "sdk/PluginBase.h"

namespace Tarn::Client::QelPatch {

// Declares the types of ApiTypes.h, under the plug-in's name prefix and with its tags.
void RegisterApiTypes(PluginBase& plugin);

}  // namespace Tarn::Client::QelPatch
