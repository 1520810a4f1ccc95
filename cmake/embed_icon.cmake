# cmake -DINPUT=icon.rgba -DOUTPUT=window_icon.cpp -DSIZE=64 -P embed_icon.cmake
# Writes the window icon's raw RGBA bytes into a C++ source, so the program never reads a
# file (that could be missing) to get its icon.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR expected "${SIZE} * ${SIZE} * 4 * 2")
if(NOT digits EQUAL expected)
  message(FATAL_ERROR "${INPUT}: ${digits} hex digits, expected ${expected} for a ${SIZE}x${SIZE} RGBA icon")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from data/attractor.svg at build time; do not edit.\n"
  "#include \"app/window_icon.h\"\n\n"
  "const unsigned char windowIconRgba[windowIconSize * windowIconSize * 4] = {\n    ${bytes}\n};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
