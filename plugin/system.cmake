qel_sources(qel_plugin KillProcesses.cpp SystemProbes.cpp
    PLATFORM NetworkProbes.cpp FileProbes.cpp ProcessProbes.cpp RunningProcess.cpp)
if(WIN32)
    target_link_libraries(qel_plugin PRIVATE ole32 oleaut32 shell32 uuid winhttp)
else()
    qel_sources(qel_plugin posix/ProcFiles.cpp)
endif()
