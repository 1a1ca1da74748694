# The Debian package, made by `cpack -G DEB` in the build tree from the
# install rules (desktop/CMakeLists.txt). dpkg-shlibdeps (Debian package
# dpkg-dev) works out the dependencies.

set(CPACK_GENERATOR DEB)
# The viewer's package holds the programs and the desktop's files, not
# libvek (its install rules are the component libvek).
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_PACKAGE_NAME vekshow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vekshow developers")
set(CPACK_PACKAGE_CONTACT "vekshow developers <vekshow@vekshow.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen viewer for four-level grey VEK pictures")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_DEBIAN_PACKAGE_NAME vekshow)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The extended description; CPack puts the summary line before it and
# indents it as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vekshow shows a VEK picture, a four-level grey picture stored as lines of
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
# the one there is.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The message box of a run started from the desktop is SDL's, loaded at run
# time: dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0")
# That box comes through zenity on Wayland (SDL's Wayland box runs it) and
# draws with the core X fonts on X11: each desktop needs its own, so both
# are recommended. Tab completion of both programs' arguments needs bash's
# completion framework.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity, xfonts-base, bash-completion")

# Stripped programs, and the modes a package's files and directories must
# have whatever the umask of the build.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Manual pages go into the package compressed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressManPages.cmake)

include(CPack)
