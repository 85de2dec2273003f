qel_add_test(downloader_tests LABEL transport LINK qel_download qel_test_servers SOURCES
    DownloaderConnectionTest.cpp DownloaderTest.cpp LocalFileTest.cpp RangeResponseTest.cpp)
