# Windows x86-64 with MinGW-w64 (posix threads), linked statically so that
# the .exe needs no MinGW DLLs. Tests run under Wine.
#   cmake -S . -B build-windows --toolchain cmake/toolchains/windows-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# WINEDEBUG=-all keeps Wine's own diagnostics out of the programs' output.
find_program(SMD_WINE NAMES wine wine64)
if(SMD_WINE)
  find_program(SMD_ENV env REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SMD_ENV} WINEDEBUG=-all ${SMD_WINE})
endif()
