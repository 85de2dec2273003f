set(accessors ${PROJECT_BINARY_DIR}/generated/ManifestBody_generated.h)
add_custom_command(OUTPUT ${accessors} DEPENDS ManifestBody.fbs
    COMMAND ${FLATC} --cpp --cpp-std c++17 -o ${PROJECT_BINARY_DIR}/generated ${CMAKE_CURRENT_SOURCE_DIR}/ManifestBody.fbs)
add_custom_target(qel_manifest_accessors DEPENDS ${accessors})
add_dependencies(qel_data qel_manifest_accessors)

qel_sources(qel_data
    Bundle.cpp ChunkId.cpp ManifestChecks.cpp ManifestFile.cpp ManifestIndex.cpp PathId.cpp ReleaseManifest.cpp)
target_include_directories(qel_data PUBLIC ${PROJECT_BINARY_DIR})
target_link_libraries(qel_data PUBLIC dep::xxhash dep::zstd)
