# GoogleTest for cross builds (emscripten's included). Debian's
# libgtest-dev has libraries for the build machine only, but it ships the
# sources: when no GoogleTest package for the target is found, build it
# from them with the target's compiler.
# Defines GTest::gtest and GTest::gtest_main either way.
set(SMD_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources, built when cross-compiling")

if(NOT TARGET GTest::gtest)
  find_package(GTest QUIET)
endif()
if(NOT TARGET GTest::gtest AND CMAKE_CROSSCOMPILING AND EXISTS "${SMD_GOOGLETEST_SOURCE}/CMakeLists.txt")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  # A WebAssembly module with threads needs every object built for them.
  if(EMSCRIPTEN)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  endif()
  add_subdirectory("${SMD_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
