# Included by the top CMakeLists.txt: REPRODSK.EXE, built in <build>/dos by
# its own project (this folder) with g++, and dos_program.cpp, its bytes for
# reprodisk-tool, which carries the DOS program for pack --for dos. Where
# there is no g++ for x86, the tool is built without it.
include(ExternalProject)

find_program(REPRODISK_DOS_COMPILER NAMES g++)
if(NOT CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  set(REPRODISK_DOS_COMPILER "")
endif()
set(REPRODISK_DOS_EXE ${CMAKE_BINARY_DIR}/dos/REPRODSK.EXE)
set(REPRODISK_DOS_PROGRAM_SOURCE ${CMAKE_BINARY_DIR}/dos_program.cpp)

if(REPRODISK_DOS_COMPILER)
  set(dos_arguments -DCMAKE_CXX_COMPILER=${REPRODISK_DOS_COMPILER}
                    -DCMAKE_ASM_COMPILER=${REPRODISK_DOS_COMPILER})
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND dos_arguments -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  ExternalProject_Add(reprodisk_dos
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/dos
    CMAKE_ARGS ${dos_arguments}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${REPRODISK_DOS_EXE})
  add_custom_command(OUTPUT ${REPRODISK_DOS_PROGRAM_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${REPRODISK_DOS_EXE} -DOUTPUT=${REPRODISK_DOS_PROGRAM_SOURCE}
            -P ${CMAKE_CURRENT_LIST_DIR}/embed.cmake
    DEPENDS ${REPRODISK_DOS_EXE} ${CMAKE_CURRENT_LIST_DIR}/embed.cmake
    COMMENT "dos_program.cpp: REPRODSK.EXE for reprodisk-tool")
else()
  message(STATUS "no g++ for x86: reprodisk-tool is built without the DOS program")
  add_custom_command(OUTPUT ${REPRODISK_DOS_PROGRAM_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${REPRODISK_DOS_PROGRAM_SOURCE} -P ${CMAKE_CURRENT_LIST_DIR}/embed.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/embed.cmake)
endif()
