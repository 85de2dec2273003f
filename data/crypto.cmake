qel_sources(qel_data OpenSsl.cpp Sha256.cpp)
target_link_libraries(qel_data PUBLIC dep::crypto)
