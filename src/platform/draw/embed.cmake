# Writes the bytes of INPUT as a constant array SYMBOL into the C++ file
# OUTPUT, so that data compiled into the program needs no start-up code.
file(READ "${INPUT}" Hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," Bytes "${Hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" Bytes "${Bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "alignas(16) const unsigned char ${SYMBOL}[] = {\n${Bytes}\n};\n")
