qel_sources(qel_download
    Addresses.cpp DohAnswer.cpp DohLookup.cpp Lookups.cpp Resolver.cpp ResolverHolder.cpp
    PLATFORM DnsQuery.cpp SystemLookup.cpp)
target_link_libraries(qel_download PRIVATE $<IF:$<BOOL:${WIN32}>,dnsapi,dep::cares>)
