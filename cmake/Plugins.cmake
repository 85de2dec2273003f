# qel_add_plugin(name EXPORT symbol LINK target... SOURCES file...)
# Builds bin/<name>.so or bin/<name>.dll, which a host can load and unload, and whose only export is the symbol that
# TARN_EXPORT_PLUGIN defines in one of the sources.
function(qel_add_plugin name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" EXPORT "LINK;SOURCES")
    add_library(${name} MODULE ${arg_SOURCES})
    set_target_properties(${name} PROPERTIES PREFIX "")
    target_link_libraries(${name} PRIVATE ${arg_LINK} qel_sdk)

    set(exports ${CMAKE_CURRENT_BINARY_DIR}/${name})
    if(WIN32)
        file(CONFIGURE OUTPUT ${exports}.def CONTENT "EXPORTS\n${arg_EXPORT}\n")
        target_sources(${name} PRIVATE ${exports}.def)
        target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
    else()
        # This also hides the standard library's unique symbols, any one of which would keep the library loaded.
        file(CONFIGURE OUTPUT ${exports}.map CONTENT "{ global: ${arg_EXPORT}; local: *; };\n")
        set_target_properties(${name} PROPERTIES LINK_DEPENDS ${exports}.map)
        target_link_options(${name} PRIVATE -Wl,--version-script=${exports}.map -Wl,--no-undefined)
    endif()

    # A static library can export symbols of its own accord.
    add_custom_command(TARGET ${name} POST_BUILD VERBATIM
                       COMMAND ${PROJECT_SOURCE_DIR}/cmake/check-exports $<TARGET_FILE:${name}> ${arg_EXPORT})
endfunction()
