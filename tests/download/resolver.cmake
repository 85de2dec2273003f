qel_add_test(resolver_tests LABEL transport LINK qel_test_servers
    SOURCES AddressChoiceTest.cpp DohTest.cpp LookupTest.cpp ResolverTest.cpp PLATFORM DnsQueryTest.cpp)
