# The Debian packages, made by `cpack -G DEB` in the build tree from the
# install rules, one package for each component, split as Debian splits a
# library and its plug-ins:
#   vekshow                        the viewer, vekconv and the desktop's files
#                                  (the file type image/x-vek among them)
#   libvek1                        the shared library
#   libvek-dev                     its header, archive and pkg-config file
#   vek-gdk-pixbuf                 gdk-pixbuf's loader (GTK programs, GNOME)
#   qt5-image-formats-plugin-vek   Qt 5's image plug-in (KDE's programs and
#                                  thumbnails)
#   qt6-image-formats-plugin-vek   Qt 6's image plug-in
#   python3-vek                    the Python module vek and its Pillow plug-in
# dpkg-shlibdeps (Debian package dpkg-dev) works out the dependencies on
# the system's libraries. Included from desktop/CMakeLists.txt, where the
# package documents are made.

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME vekshow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vekshow developers")
set(CPACK_PACKAGE_CONTACT "vekshow developers <vekshow@vekshow.invalid>")
# No summary of the whole: each package's description starts with its own
# (CPack would put the whole's in front of every package's).
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE vekshow)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The loaders link the libvek of this build, which no installed package
# holds yet: dpkg-shlibdeps finds it here, and its package is named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/libvek)

# Stripped programs, and the modes a package's files and directories must
# have whatever the umask of the build.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Manual pages go into the package compressed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressManPages.cmake)

# The viewer's package: the install rules without a component.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME vekshow)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SECTION graphics)
# The summary line and the extended description, which CPack indents as the
# control file wants.
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "full-screen viewer for four-level grey VEK pictures
vekshow shows a VEK picture, a four-level grey picture stored as lines of
8-bit text, the way a small full-screen viewer of the EGA/VGA era did: one
screen pixel per picture point on a black 640x480 screen, scaled to the
desktop by a whole factor, with the picture's name as the caption. Its
messages are German.

The package also holds vekconv, which converts VEK pictures to PNG and
PGM images, thumbnails and pictures of the viewer's screen, and PNG and
PNM images to VEK pictures. The desktop knows VEK pictures as a file type
of their own, opens them in the viewer and shows their thumbnails.")
# The viewer links the libraries of both windows (libwayland-client, Xlib,
# xkbcommon), never an X server: on Wayland it needs none, on X11 it uses
# the one there is. The message box of a run started from the desktop is
# SDL's, loaded at run time: dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS "libsdl2-2.0-0")
# That box comes through zenity on Wayland (SDL's Wayland box runs it) and
# draws with the core X fonts on X11: each desktop needs its own, so both
# are recommended. Tab completion of both programs' arguments needs bash's
# completion framework.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS "zenity, xfonts-base, bash-completion")

set(vek_packages Unspecified)
set(vek_version_dependency "(= ${PROJECT_VERSION})")

# A package of libvek's: its name, section, summary and extended
# description, and the documents of its own (copyright, changelog).
function(vek_package component name section summary description)
  string(TOUPPER ${component} key)
  set(CPACK_DEBIAN_${key}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(CPACK_DEBIAN_${key}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_DEBIAN_${key}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
  set(vek_packages ${vek_packages} ${component} PARENT_SCOPE)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright-libvek DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name}
          RENAME copyright COMPONENT ${component})
  install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} COMPONENT ${component})
endfunction()

set(vek_about "libvek reads VEK pictures, four-level grey pictures stored as lines of
8-bit text, exactly as the vekshow viewer reads them: the same rows, and
the viewer's own verdict on a file it would not show.")

if(TARGET vek)
  vek_package(libvek libvek1 libs "library reading VEK pictures as the vekshow viewer does" "${vek_about}

This package holds the shared library.")
  # Its shlibs and symbols files, so that what links it depends on it, and
  # the trigger that runs ldconfig once dpkg is done, in place of the
  # maintainer scripts CPack writes for that (DropLdconfigScripts.cmake).
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(control ${CMAKE_BINARY_DIR}/packaging/libvek1)
  add_custom_command(
    OUTPUT ${control}/symbols
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:vek> -DOUTPUT=${control}/symbols -DVERSION=${PROJECT_VERSION} -P
            ${CMAKE_CURRENT_LIST_DIR}/LibvekSymbols.cmake
    DEPENDS vek ${CMAKE_CURRENT_LIST_DIR}/LibvekSymbols.cmake
    COMMENT "Listing libvek's symbols for its package"
    VERBATIM)
  add_custom_target(libvek_symbols ALL DEPENDS ${control}/symbols)
  file(WRITE ${control}/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_LIBVEK_PACKAGE_CONTROL_EXTRA ${control}/symbols ${control}/triggers)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DropLdconfigScripts.cmake)
  vek_package(libvek-dev libvek-dev libdevel "development files of libvek, which reads VEK pictures" "${vek_about}

This package holds what C and C++ programs are built with: the header
vek.h, the static library and the pkg-config file vek.pc.")
  set(CPACK_DEBIAN_LIBVEK-DEV_PACKAGE_DEPENDS "libvek1 ${vek_version_dependency}")
endif()

# The loaders need the file type, which the viewer's package holds: by it
# the desktop and the hosts know a VEK picture.
set(vek_loader_depends "libvek1 ${vek_version_dependency}, vekshow ${vek_version_dependency}")
if(TARGET pixbufloader-vek)
  vek_package(pixbuf vek-gdk-pixbuf graphics "VEK picture loader for gdk-pixbuf" "${vek_about}

This package holds gdk-pixbuf's loader of VEK pictures, through which GTK
programs such as Eye of GNOME open them and GNOME makes their thumbnails.")
  set(CPACK_DEBIAN_PIXBUF_PACKAGE_DEPENDS "${vek_loader_depends}")
endif()
foreach(major 5 6)
  if(TARGET vek_qt${major})
    vek_package(qt${major} qt${major}-image-formats-plugin-vek libs "VEK picture plug-in for Qt ${major}"
                "${vek_about}

This package holds the image plug-in of Qt ${major}, through which Qt's
QImageReader reads VEK pictures.")
    set(CPACK_DEBIAN_QT${major}_PACKAGE_DEPENDS "${vek_loader_depends}")
  endif()
endforeach()
if(TARGET vek_python_module)
  vek_package(python3-vek python3-vek python "Python module reading VEK pictures, with a Pillow plug-in" "${vek_about}

This package holds the Python module vek over libvek, and its plug-in for
Pillow: after import vek, PIL.Image.open reads VEK pictures.")
  # The C side is built for this python3 alone.
  list(GET VEK_PYTHON_VERSIONS 0 this)
  list(GET VEK_PYTHON_VERSIONS 1 next)
  set(CPACK_DEBIAN_PYTHON3-VEK_PACKAGE_DEPENDS
      "python3 (>= ${this}~), python3 (<< ${next}), libvek1 ${vek_version_dependency}")
  set(CPACK_DEBIAN_PYTHON3-VEK_PACKAGE_RECOMMENDS "python3-pil")
endif()
set(CPACK_DEBIAN_QT5_DESCRIPTION
    "${CPACK_DEBIAN_QT5_DESCRIPTION} KDE's programs, such as Gwenview, and
Dolphin's thumbnails (kio-extras' image thumbnailer) read them through it.")

set(CPACK_COMPONENTS_ALL ${vek_packages})
include(CPack)
