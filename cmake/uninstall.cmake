# `cmake --build build --target uninstall`: removes every file that the last
# `cmake --install` of this build put in place (its install_manifest.txt),
# then the project's own folders it leaves empty. Folders it shares with
# other software (bin, include, share/man/man1) stay.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} is missing (run cmake --install first)")
endif()
file(STRINGS "${MANIFEST}" smd_files)
foreach(installed IN LISTS smd_files)
  if(EXISTS "${installed}" OR IS_SYMLINK "${installed}")
    message(STATUS "Removing ${installed}")
    file(REMOVE "${installed}")
  endif()
  # The project's folders: smd-reflect or smd_reflect, and those inside them.
  get_filename_component(folder "${installed}" DIRECTORY)
  while(folder MATCHES "/smd[-_]reflect(/|$)" AND IS_DIRECTORY "${folder}")
    file(GLOB left "${folder}/*")
    if(left)
      break()
    endif()
    file(REMOVE_RECURSE "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
