qel_add_test(fs_tests LABEL data LINK qel_data
    SOURCES DiskFileSystemTest.cpp FileSystemHelpersTest.cpp PathTest.cpp
    PLATFORM NativeFilesTest.cpp)
