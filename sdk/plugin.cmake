qel_sources(qel_sdk PluginBase.cpp PluginIdentity.cpp PluginLogTarget.cpp)
