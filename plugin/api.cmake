qel_sources(qel_plugin RegisterApiTypes.cpp)
