# A library is a folder: its sources are the folder's .cpp files, its
# headers the folder's .h files (subfolders are libraries of their own; a
# main.cpp is its program's entry, not part of the library). The headers
# reach the compiler only through a folder of links of the library's own
# (build/layers/TARGET/FOLDER/), so a library sees its own headers and
# those of the libraries it links, nothing else: an include that reaches
# upwards, or from the portable code into a host, fails to build.
set(VEKSHOW_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

function(vekshow_library target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  vekshow_offer_headers(${target} ${folder} ${scope})
endfunction()

# Offers the headers of `folder` to `target` (with `scope`: PUBLIC,
# INTERFACE or PRIVATE) through the target's own folder of links.
function(vekshow_offer_headers target folder scope)
  set(dir ${VEKSHOW_LAYER_ROOT}/${target})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${dir}/${folder}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${dir})
endfunction()
