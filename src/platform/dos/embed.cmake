# cmake [-DINPUT=REPRODSK.EXE] -DOUTPUT=dos_program.cpp -P embed.cmake
# Writes the bytes of the DOS program as a C++ array for reprodisk-tool, which
# carries it for pack --for dos. Without INPUT the array is empty: the tool
# was built where the DOS program could not be.
if(DEFINED INPUT)
  file(READ ${INPUT} hex HEX)
  file(SIZE ${INPUT} size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
else()
  set(bytes "0")
  set(size 0)
endif()
file(WRITE ${OUTPUT}.new
"// Made by src/platform/dos/embed.cmake from REPRODSK.EXE: the DOS program that
// reprodisk-tool pack --for dos puts in front of a set.
#include \"dos_program.h\"

const unsigned char dos_program_bytes[] = {
${bytes}
};
const std::size_t dos_program_size = ${size};
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
