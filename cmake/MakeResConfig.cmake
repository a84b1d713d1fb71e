# Turns the default configuration text into the built-in resource: UTF-8 with
# byte-order mark, CR LF line ends and the digest over every byte up to and
# including "Checksum=". Writes the finished file and a C++ source holding it.
# Inputs: IN (the text, LF line ends), OUT_INI, OUT_CPP.
file(READ "${IN}" text)
string(REGEX REPLACE "\n+$" "" text "${text}")
if(NOT text MATCHES "\n\\[Integrity\\]\nChecksum=$")
    message(FATAL_ERROR "${IN} must end with the [Integrity] section and an empty Checksum=")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
set(prefix_file "${OUT_INI}.prefix")
file(WRITE "${prefix_file}" "${bom}${text}")
file(MD5 "${prefix_file}" digest)
string(TOLOWER "${digest}" digest)
file(WRITE "${OUT_INI}" "${bom}${text}${digest}\r\n\r\n")
file(REMOVE "${prefix_file}")

file(READ "${OUT_INI}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT_CPP}" "// Generated from ResConfig.ini.in; do not edit.
#include <cstddef>
extern const unsigned char ResConfigData[] = {${bytes}};
extern const std::size_t ResConfigSize = ${size};
")
