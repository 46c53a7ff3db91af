# Writes the bytes of IN as the C++ table res_images_rcc into OUT.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "// Generated from res_images.rcc; do not edit.\n#include <cstddef>\n"
  "alignas(16) extern const unsigned char res_images_rcc[] = {\n${bytes}\n};\n"
  "extern const std::size_t res_images_rcc_size = ${size};\n")
