qel_add_test(chunk_download_tests LABEL transport LINK qel_download qel_test_cdn qel_test_servers SOURCES
    ChunkDownloaderTest.cpp ChunkPoolsTest.cpp ChunksOverHttpTest.cpp)
