add_executable(idle-program IdleProgram.cpp)

qel_add_library(qel_test_process PLATFORM IdleProcess.cpp)
target_link_libraries(qel_test_process PUBLIC qel_test_support)
add_dependencies(qel_test_process idle-program)

qel_add_test(system_tests LABEL plugin LINK qel_plugin qel_test_process
    SOURCES ProcessesTest.cpp PLATFORM SystemProbesTest.cpp)
