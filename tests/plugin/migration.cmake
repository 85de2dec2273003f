qel_add_test(migration_tests LABEL plugin LINK qel_test_plugin
    SOURCES MigrateSiloInstallTest.cpp MoveFileReplacingTest.cpp PatcherMigrationTest.cpp SiloMigrationTest.cpp)
if(NOT WIN32)
    qel_sources(migration_tests posix/LinksAndVolumesTest.cpp)
endif()
