qel_add_test(publish_tests LABEL chunking LINK qel_test_cdn qel_test_containers SOURCES PublisherTest.cpp)

if(NOT WIN32)
    qel_sources(publish_tests posix/CommandTest.cpp)
    add_dependencies(publish_tests qel-publish)
endif()
