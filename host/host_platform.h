// The Linux host behind the viewer's platform: the Wayland or the X window
// for the screen and its keys, the terminal for the console, POSIX files.
#pragma once

#include "platform/platform.h"

namespace vekshow {

// Makes the host's pieces, once, in the order they must start: the
// signals before anything touches the terminal, the terminal before the
// window.
Platform& StartHostPlatform();

// The command line with its first argument, the picture name, turned from
// the host's character set into code page 437; how the user spelled it is
// kept for the host's file system. Call after StartHostPlatform, which
// adopts the locale.
const char* const* HostArguments(int argc, char** argv);

}  // namespace vekshow
