# Release archives, one per target, named smd-reflect-VERSION-SYSTEM-PROCESSOR:
# a .zip for Windows (the two .exe, the READMEs and the licence, side by side),
# a .tar.gz and a .deb for Linux (the installed tree).
#   cmake --build BUILD && cd BUILD && cpack
if(WIN32)
  set(smd_platform windows)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" smd_platform)
endif()
set(smd_processor "${CMAKE_SYSTEM_PROCESSOR}")
string(TOLOWER "${smd_processor}" smd_processor)
if(smd_processor MATCHES "^(amd64|x64)$")
  set(smd_processor x86_64)
elseif(smd_processor STREQUAL "arm64")
  set(smd_processor aarch64)
endif()

include(GNUInstallDirs)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
if(WIN32)
  # The zip holds the program and its two texts side by side, and nothing
  # a Windows user would not run: no library, no headers.
  install(PROGRAMS $<TARGET_FILE:smd-reflect> $<TARGET_FILE:smd-reflect-drop> DESTINATION . COMPONENT windows_zip
    EXCLUDE_FROM_ALL)
  install(FILES README.md README-Windows.txt LICENSE DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
endif()

# The page in one file (web/build.sh writes web/dist/smd-reflect.html),
# built beforehand, since this build does not run emscripten: in the zip
# beside the program, and in the documentation's folder of the installed
# tree (the .tar.gz, the .deb).
set(SMD_REFLECT_PAGE "" CACHE FILEPATH "the page in one file, smd-reflect.html, for the release archives")
if(SMD_REFLECT_PAGE)
  if(NOT EXISTS "${SMD_REFLECT_PAGE}")
    message(FATAL_ERROR "SMD_REFLECT_PAGE: no file ${SMD_REFLECT_PAGE} (build it with web/build.sh)")
  endif()
  install(FILES "${SMD_REFLECT_PAGE}" DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME smd-reflect.html)
  if(WIN32)
    install(FILES "${SMD_REFLECT_PAGE}" DESTINATION . RENAME smd-reflect.html COMPONENT windows_zip EXCLUDE_FROM_ALL)
  endif()
endif()

set(CPACK_PACKAGE_NAME smd-reflect)
set(CPACK_PACKAGE_VENDOR "the smd-reflect developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Writes the mirror image of a 3D model stored as an SMD text file")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME smd-reflect-${PROJECT_VERSION}-${smd_platform}-${smd_processor})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL windows_zip)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the smd-reflect developers")
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  if(smd_processor STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(smd_processor STREQUAL "x86_64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  endif()
  # The dependencies of a dynamically linked tool come from dpkg-shlibdeps,
  # which sees only the build machine's libraries; a static one has none.
  if(NOT CMAKE_CROSSCOMPILING AND NOT SMD_REFLECT_STATIC_TOOL)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_man_page.cmake)
include(CPack)
