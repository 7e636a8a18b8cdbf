# Run by CPack before it builds each package (CPACK_PRE_BUILD_SCRIPTS): a
# Debian package carries its man pages compressed, as Debian's policy wants.
# Only the .deb: `cmake --install` and the archives keep the page as it is.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB_RECURSE smd_pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1")
  list(FILTER smd_pages INCLUDE REGEX "/man/man1/[^/]*\\.1$")
  foreach(page IN LISTS smd_pages)
    # -n: no name or time stamp inside, so the package is the same bytes on every build.
    execute_process(COMMAND gzip -9 -n -f "${page}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip ${page} failed")
    endif()
  endforeach()
endif()
