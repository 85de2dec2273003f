# Deployment settings: what a publisher supplies, compiled in. The README lists them.

# qel_embed_file(target name file)
# Gives the target "generated/<name>.h", which defines the file's bytes as the std::string_view Tarn::<name>.
function(qel_embed_file target name file)
    file(READ ${file} bytes HEX)
    string(LENGTH "${bytes}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "(..)" "\\\\x\\1" bytes "${bytes}")
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/${name}.h CONTENT [[
#pragma once

#include <string_view>

namespace Tarn {
constexpr std::string_view ${name}{"${bytes}", ${size}};
}
]])
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR})
endfunction()

set(QEL_CA_BUNDLE /etc/ssl/certs/ca-certificates.crt CACHE FILEPATH "PEM file of the certificate authorities to trust")
set(QEL_MANIFEST_KEY "" CACHE FILEPATH "PEM file of the RSA public key that release manifests are signed for")
set(QEL_HEADER_KEY_TABLE "" CACHE STRING "Key table of the encrypted request headers: 128 hexadecimal digits")
set(QEL_HEADER_KEY_SEED "00" CACHE STRING "Starting byte of that table: 2 hexadecimal digits")
set(QEL_HEADER_IV "" CACHE STRING "Initialisation vector of the encrypted request headers: 32 hexadecimal digits")
set(QEL_CDN_HOST "" CACHE STRING "Host name under which the CDN serves bundles")
set(QEL_SECURE_CDN_HOST "" CACHE STRING "Host name in manifest URLs that stands for QEL_CDN_HOST")
set(QEL_NAME_SERVERS "" CACHE STRING "List of name server addresses to ask when the system's resolver fails")
set(QEL_DOH_URLS "" CACHE STRING "List of DNS-over-HTTPS URLs to ask when those fail too")
set(QEL_BEACON_URL "" CACHE STRING "URL of the CDN measurement service, without a query; empty for no beacon")
set(QEL_BEACON_VERSION "" CACHE STRING "Version stamp for that service")
set(QEL_BEACON_ACCOUNT "" CACHE STRING "Account code at that service")
set(QEL_BEACON_JOBS "" CACHE STRING "List of its jobs, each as CDN:LATENCY_JOB:THROUGHPUT_JOB")

find_program(OPENSSL_PROGRAM openssl REQUIRED)

# The private half of the throwaway pair that stands in for QEL_MANIFEST_KEY; empty when that is set.
set(QEL_THROWAWAY_KEY "")
if(NOT QEL_MANIFEST_KEY)
    set(QEL_THROWAWAY_KEY ${PROJECT_SOURCE_DIR}/build/keys/manifest.pem)
endif()

# All presets share the pair, and may be configured at the same time.
function(qel_make_throwaway_key)
    file(LOCK ${QEL_THROWAWAY_KEY}.lock GUARD FUNCTION)
    if(NOT EXISTS ${QEL_THROWAWAY_KEY})
        execute_process(COMMAND ${OPENSSL_PROGRAM} genrsa -out ${QEL_THROWAWAY_KEY}.new 2048 COMMAND_ERROR_IS_FATAL ANY)
        file(RENAME ${QEL_THROWAWAY_KEY}.new ${QEL_THROWAWAY_KEY})
    endif()
    message(NOTICE "QEL_MANIFEST_KEY is not set: this build trusts the throwaway key build/keys/manifest.pem")
endfunction()

function(qel_embed_manifest_key target)
    if(QEL_MANIFEST_KEY)
        set(input -pubin -in ${QEL_MANIFEST_KEY})
    else()
        qel_make_throwaway_key()
        set(input -in ${QEL_THROWAWAY_KEY})
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QEL_MANIFEST_KEY} ${QEL_THROWAWAY_KEY})

    set(der ${PROJECT_BINARY_DIR}/manifest-key.der)
    execute_process(COMMAND ${OPENSSL_PROGRAM} rsa ${input} -RSAPublicKey_out -outform DER -out ${der}
                    RESULT_VARIABLE failed ERROR_VARIABLE reason)
    if(failed)
        message(FATAL_ERROR "Can't read the manifest key: ${reason}")
    endif()
    qel_embed_file(${target} kManifestPublicKey ${der})
endfunction()

# Turns a setting of that many hexadecimal digits into the escapes of a string literal.
function(qel_hex_setting result setting digits)
    string(LENGTH "${${setting}}" length)
    if(NOT length EQUAL digits OR NOT "${${setting}}" MATCHES "^[0-9A-Fa-f]*$")
        message(FATAL_ERROR "${setting} must be ${digits} hexadecimal digits")
    endif()
    string(REGEX REPLACE "(..)" "\\\\x\\1" escapes "${${setting}}")
    set(${result} "${escapes}" PARENT_SCOPE)
endfunction()

# Gives the target the headers that plugin/settings/Deployment.cpp reads.
function(qel_embed_deployment_settings target)
    qel_embed_manifest_key(${target})

    qel_hex_setting(header_key_seed QEL_HEADER_KEY_SEED 2)
    if(NOT "${QEL_HEADER_KEY_TABLE}${QEL_HEADER_IV}" STREQUAL "")
        qel_hex_setting(header_key_table QEL_HEADER_KEY_TABLE 128)
        qel_hex_setting(header_iv QEL_HEADER_IV 32)
    endif()
    foreach(job IN LISTS QEL_BEACON_JOBS)
        if(NOT job MATCHES "^[^:]+:[^:]+:[^:]+$")
            message(FATAL_ERROR "QEL_BEACON_JOBS: \"${job}\" is not CDN:LATENCY_JOB:THROUGHPUT_JOB")
        endif()
    endforeach()

    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/DeploymentSettings.h ESCAPE_QUOTES CONTENT [[
#pragma once

#include <cstdint>
#include <string_view>

namespace Tarn::DeploymentSettings {
using namespace std::string_view_literals;
constexpr std::string_view kHeaderKeyTable = "${header_key_table}"sv;
constexpr auto kHeaderKeySeed = static_cast<uint8_t>('${header_key_seed}');
constexpr std::string_view kHeaderIv = "${header_iv}"sv;
constexpr const char* kCdnHost = "${QEL_CDN_HOST}";
constexpr const char* kSecureCdnHost = "${QEL_SECURE_CDN_HOST}";
constexpr const char* kNameServers = "${QEL_NAME_SERVERS}";
constexpr const char* kDohUrls = "${QEL_DOH_URLS}";
constexpr const char* kBeaconUrl = "${QEL_BEACON_URL}";
constexpr const char* kBeaconVersion = "${QEL_BEACON_VERSION}";
constexpr const char* kBeaconAccount = "${QEL_BEACON_ACCOUNT}";
constexpr const char* kBeaconJobs = "${QEL_BEACON_JOBS}";
}
]])
endfunction()
