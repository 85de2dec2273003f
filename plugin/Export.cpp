/*
 * Exports the plug-in class to the host through load_qel_patch.
 */
#include "plugin/QelPatchPlugin.h"
#include "sdk/PluginExport.h"

TARN_EXPORT_PLUGIN(load_qel_patch, Tarn::Client::QelPatch::QelPatchPlugin, Tarn::Client::QelPatch::kPluginName)
