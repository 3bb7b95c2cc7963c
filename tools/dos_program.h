// The DOS program, REPRODSK.EXE, carried inside reprodisk-tool so that
// pack --for dos can put it in front of a set (made by the build from the
// DOS build's executable).
#pragma once

#include <cstddef>

extern const unsigned char dos_program_bytes[];
// 0 when the tool was built where the DOS program could not be.
extern const std::size_t dos_program_size;
