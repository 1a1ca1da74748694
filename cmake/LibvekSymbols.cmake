# Writes the symbols file of libvek1 (dpkg's list of the library's symbols
# and the version that brought each) from the built library's dynamic
# symbols: every one came with 1.0.0.
#   cmake -DLIBRARY=libvek.so.1.0.0 -DOUTPUT=symbols -DVERSION=1.0.0 -P LibvekSymbols.cmake
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "LibvekSymbols.cmake: nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[A-Za-z_0-9]+@@?VEK_[0-9]+" symbols "${listing}")
list(TRANSFORM symbols REPLACE "@@" "@")
# The version nodes themselves, as dpkg-gensymbols lists them.
string(REGEX MATCHALL " A VEK_[0-9]+" nodes "${listing}")
foreach(node IN LISTS nodes)
  string(STRIP "${node}" node)
  string(SUBSTRING "${node}" 2 -1 node)
  list(APPEND symbols "${node}@${node}")
endforeach()
list(SORT symbols)
set(text "libvek.so.1 libvek1 #MINVER#\n* Build-Depends-Package: libvek-dev\n")
foreach(symbol IN LISTS symbols)
  string(APPEND text " ${symbol} ${VERSION}\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
