# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -P embed.cmake
# Writes the bytes of INPUT as the array korvo::js::oracle::kEsprimaSource.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
# Sixteen bytes a line.
string(REPEAT "[0-9a-f]" 32 line)
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by js_oracle/embed.cmake; do not edit.\n"
  "#include \"js_oracle/esprima_source.h\"\n\n"
  "namespace korvo::js::oracle {\n\n"
  "const unsigned char kEsprimaSource[] = {\n${bytes}\n};\n"
  "const std::size_t kEsprimaSourceSize = sizeof(kEsprimaSource);\n\n"
  "}  // namespace korvo::js::oracle\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
