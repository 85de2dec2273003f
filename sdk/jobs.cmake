qel_sources(qel_sdk HostScheduler.cpp)
