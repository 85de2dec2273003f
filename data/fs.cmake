qel_sources(qel_data InstallPaths.cpp PatchDiskFileSystem.cpp PatchFileSystem.cpp Path.cpp PLATFORM FileErrors.cpp NativeFiles.cpp PathCase.cpp)
if(WIN32)
    qel_sources(qel_data windows/AccessDiagnosis.cpp windows/LockDiagnosis.cpp)
endif()
