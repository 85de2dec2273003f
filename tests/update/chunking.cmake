qel_add_test(chunking_tests LABEL chunking LINK qel_chunking qel_test_containers
    SOURCES ContainerChunkersTest.cpp ContentChunkingTest.cpp MalformedContainersTest.cpp RechunkerPoolTest.cpp)

if(WIN32)
    add_library(sample_module MODULE windows/SampleModule.cpp)
    set_target_properties(sample_module PROPERTIES PREFIX "")
    add_dependencies(chunking_tests sample_module)
    qel_sources(chunking_tests windows/RealModuleTest.cpp)
endif()
