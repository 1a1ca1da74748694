# Run by CPack once the packages are made: CPack gives a package with a
# library in /usr/lib maintainer scripts that call ldconfig, where Debian
# runs it by the ldconfig trigger the package activates (its triggers
# file). The scripts are taken out of libvek1's package again.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  if(NOT name MATCHES "^libvek1_")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "DropLdconfigScripts.cmake: dpkg-deb -R failed on ${package}")
  endif()
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${tree}" "${package}" OUTPUT_QUIET
                  RESULT_VARIABLE status)
  file(REMOVE_RECURSE "${tree}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "DropLdconfigScripts.cmake: dpkg-deb -b failed on ${package}")
  endif()
endforeach()
