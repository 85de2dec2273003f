qel_add_test(http_tests LABEL transport LINK qel_test_servers dep::curl
    SOURCES HttpLifecycleTest.cpp HttpTlsTest.cpp HttpTransferTest.cpp TestServersTest.cpp)
