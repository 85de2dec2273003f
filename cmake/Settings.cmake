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
