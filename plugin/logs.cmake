qel_sources(qel_plugin LogCleanup.cpp LogFiles.cpp PatchLog.cpp)
