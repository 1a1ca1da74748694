# Fails when one of the picture reader's archives (ARCHIVES, separated by
# "|") holds or asks for the viewer's 8x8 font. The screen's archive
# (FONT_ARCHIVE) must show it, so that a look that finds nothing is known
# to see the symbol at all.
#   cmake -DNM=nm -DARCHIVES="a.a|b.a" -DFONT_ARCHIVE=screen.a -P holds_no_font.cmake
set(font_symbol kFont8x8)
function(read_symbols archive result)
  execute_process(COMMAND ${NM} ${archive} RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} ${archive} failed: ${errors}")
  endif()
  set(${result} "${symbols}" PARENT_SCOPE)
endfunction()

read_symbols(${FONT_ARCHIVE} symbols)
if(NOT symbols MATCHES "${font_symbol}")
  message(FATAL_ERROR "${FONT_ARCHIVE} shows no ${font_symbol}: the look for the font sees nothing")
endif()
string(REPLACE "|" ";" archives "${ARCHIVES}")
if(NOT archives)
  message(FATAL_ERROR "no archives of the picture reader to look at")
endif()
foreach(archive ${archives})
  read_symbols(${archive} symbols)
  if(symbols MATCHES "${font_symbol}")
    message(FATAL_ERROR "${archive}, which the picture reader links, holds the viewer's font (${font_symbol})")
  endif()
  message(STATUS "no font in ${archive}")
endforeach()
