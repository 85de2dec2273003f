qel_sources(qel_plugin PublishedRelease.cpp UpdateCheck.cpp)
