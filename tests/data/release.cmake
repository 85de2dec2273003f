qel_add_test(release_tests LABEL data LINK qel_test_cdn
    SOURCES BundleTest.cpp ChunkIdTest.cpp ManifestBodyTest.cpp ManifestFileTest.cpp SampleReleasesTest.cpp)
