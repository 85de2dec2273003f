// The host's entries whose meaning is the host's own affair. The SDK calls none of them; a plug-in that knows what
// one does may, on the host's thread.
#pragma once

#include <string>

#include "sdk/boundary/PluginConnection.h"

namespace Tarn {

inline void CoreCall2(const PluginConnection& plugin, HostWord word1, HostWord word2) {
    plugin.CallHost(&CoreApi::call2, word1, word2);
}

inline void CoreCall6(const PluginConnection& plugin, HostWord word1, HostWord word2, HostWord word3, HostWord word4,
                      HostWord word5) {
    plugin.CallHost(&CoreApi::call6, word1, word2, word3, word4, word5);
}

inline void CoreCall7(const PluginConnection& plugin, HostWord word1, HostWord word2) {
    plugin.CallHost(&CoreApi::call7, word1, word2);
}

inline void CoreCall13(const PluginConnection& plugin, const std::string& text1, const std::string& text2,
                       const std::string& text3, const std::string& text4, const std::string& text5) {
    plugin.CallHost(&CoreApi::call13, text1.c_str(), text2.c_str(), text3.c_str(), text4.c_str(), text5.c_str());
}

inline void CoreCall14(const PluginConnection& plugin, const std::string& text, HostWord word) {
    plugin.CallHost(&CoreApi::call14, text.c_str(), word);
}

inline void CoreCall15(const PluginConnection& plugin, const std::string& text) {
    plugin.CallHost(&CoreApi::call15, text.c_str());
}

inline void CoreCall16(const PluginConnection& plugin) { plugin.CallHost(&CoreApi::call16); }

inline void CoreCall20(const PluginConnection& plugin, HostWord word1, HostWord word2, HostWord word3,
                       const std::string& text1, const std::string& text2, HostWord word4) {
    plugin.CallHost(&CoreApi::call20, word1, word2, word3, text1.c_str(), text2.c_str(), word4);
}

inline void CoreCall21(const PluginConnection& plugin, HostWord word1, HostWord word2, const std::string& text1,
                       HostWord word3, HostWord word4, const std::string& text2) {
    plugin.CallHost(&CoreApi::call21, word1, word2, text1.c_str(), word3, word4, text2.c_str());
}

inline void CoreCall22(const PluginConnection& plugin, HostWord word1, HostWord word2, HostWord word3,
                       const std::string& text1, const std::string& text2) {
    plugin.CallHost(&CoreApi::call22, word1, word2, word3, text1.c_str(), text2.c_str());
}

inline void CoreCall23(const PluginConnection& plugin, HostWord word1, HostWord word2, HostWord word3,
                       const std::string& text1, const std::string& text2) {
    plugin.CallHost(&CoreApi::call23, word1, word2, word3, text1.c_str(), text2.c_str());
}

}  // namespace Tarn
