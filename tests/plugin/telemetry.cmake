qel_add_test(telemetry_tests LABEL plugin LINK qel_test_plugin qel_test_process
    SOURCES CdnReportsTest.cpp OperationEventTest.cpp ReporterTest.cpp UpdateReportTest.cpp)
