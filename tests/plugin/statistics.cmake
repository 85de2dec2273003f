qel_add_test(statistics_tests LABEL plugin LINK qel_plugin SOURCES PatchEventSenderTest.cpp)
