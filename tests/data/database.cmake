qel_add_test(database_tests LABEL data LINK qel_data qel_test_install dep::sqlite SOURCES OpenPatchDatabaseTest.cpp PatchRecordsTest.cpp)
