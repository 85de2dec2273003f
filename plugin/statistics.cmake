qel_sources(qel_plugin PatchEvents.cpp PatchEventSender.cpp)
