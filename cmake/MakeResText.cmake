# Turns a text file into a C++ source holding its bytes unchanged, so that a
# built-in text resource travels inside the library that uses it.
# Inputs: IN (the text), OUT_CPP, NAME (the symbols become NAMEData and NAMESize).
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# A trailing zero keeps the array valid for an empty file; the size leaves it out.
file(WRITE "${OUT_CPP}" "// Generated from ${NAME}; do not edit.
#include <cstddef>
extern const unsigned char ${NAME}Data[] = {${bytes}0x00};
extern const std::size_t ${NAME}Size = ${size};
")
