# How the folders declare their targets.

include(GoogleTest)

# qel_sources(target file... [PLATFORM file...])
# A PLATFORM file exists once per system: "dir/File.cpp" stands for dir/posix/File.cpp or dir/windows/File.cpp, and
# in the tests, whose folders have no subfolders, for dir/File.posix.cpp or dir/File.windows.cpp.
function(qel_sources target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" PLATFORM)
    if(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/tests")
        list(TRANSFORM arg_PLATFORM REPLACE "\\.([a-z]+)$" ".${QEL_PLATFORM}.\\1")
    else()
        list(TRANSFORM arg_PLATFORM REPLACE "([^/]+)$" "${QEL_PLATFORM}/\\1")
    endif()
    target_sources(${target} PRIVATE ${arg_UNPARSED_ARGUMENTS} ${arg_PLATFORM})
endfunction()

# qel_add_library(name file... [PLATFORM file...])
function(qel_add_library name)
    add_library(${name} STATIC)
    qel_sources(${name} ${ARGN})
endfunction()

# qel_add_test(name LABEL label LINK target... SOURCES file... [PLATFORM file...] [PROPERTIES name value...]
#               [WINDOWS_SHARDS count])
# The properties are CTest's, for each test of the program. Under Wine a program runs whole, or in as many parts as
# WINDOWS_SHARDS says, side by side, for a program whose tests take minutes one after the other.
function(qel_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;WINDOWS_SHARDS" "LINK;SOURCES;PLATFORM;PROPERTIES")
    set(properties LABELS ${arg_LABEL} ${arg_PROPERTIES})
    add_executable(${name})
    qel_sources(${name} ${arg_SOURCES} PLATFORM ${arg_PLATFORM})
    target_link_libraries(${name} PRIVATE ${arg_LINK} qel_test_support GTest::gmock_main)
    target_compile_options(${name} PRIVATE -O0)  # optimising the assertions takes longer than running them
    if(WIN32 AND arg_WINDOWS_SHARDS)
        math(EXPR last "${arg_WINDOWS_SHARDS} - 1")
        foreach(shard RANGE ${last})
            add_test(NAME ${name}_${shard} COMMAND ${name})
            set_tests_properties(${name}_${shard} PROPERTIES ${properties} ENVIRONMENT
                                 "GTEST_TOTAL_SHARDS=${arg_WINDOWS_SHARDS};GTEST_SHARD_INDEX=${shard}")
        endforeach()
    elseif(WIN32)
        # Starting a process under Wine is slow, so a program runs whole.
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ${properties})
    else()
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                             PROPERTIES ${properties})
    endif()
endfunction()
