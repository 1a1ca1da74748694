# Run by CPack on its staging tree before the package is made: compresses
# every manual page there with gzip -9n (no name, no time stamp, so the
# package is the same on every build), as Debian's policy wants them.
if(NOT CPACK_TEMPORARY_DIRECTORY)
  message(FATAL_ERROR "CompressManPages.cmake: CPACK_TEMPORARY_DIRECTORY is not set")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER files INCLUDE REGEX "/share/man/([a-z_A-Z.@]+/)?man[1-9][^/]*/[^/]+\\.[1-9][^/.]*$")
foreach(page IN LISTS files)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "CompressManPages.cmake: gzip failed on ${page}")
  endif()
endforeach()
