qel_sources(qel_data OpenPatchDatabase.cpp PatchDatabase.cpp PatchSchema.cpp Sql.cpp)
target_link_libraries(qel_data PRIVATE dep::sqlite)
