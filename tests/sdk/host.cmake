qel_add_test(host_tests LABEL sdk LINK qel_host_command SOURCES ProgressDisplayTest.cpp StandInHostTest.cpp)
