#include "host/x11/x11_window.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "host/window/display_wait.h"
#include "host/window/signals.h"
#include "platform/screen/ega_palette.h"

namespace vekshow {

namespace {

// The X connection is gone: nothing more can be done with it, not even
// closing the window. Xlib's own handler would end through exit(), whose
// clean-up then waits on the dead connection for ever.
int OnDisplayLost(Display*) { EndForLostDisplay(); }

// A pixel of the window's visual, in the image's byte order.
void StorePixel(std::uint8_t* at, int bytesPerPixel, bool msbFirst, unsigned long value) {
  for (int i = 0; i < bytesPerPixel; ++i) {
    const int shift = 8 * (msbFirst ? bytesPerPixel - 1 - i : i);
    at[i] = static_cast<std::uint8_t>(value >> shift);
  }
}

// An 8-bit colour channel in a TrueColor visual's channel mask.
unsigned long ChannelValue(unsigned level, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long top = mask >> shift;
  return ((level * top + 127) / 255) << shift;
}

// Attaching the image memory fails on a display of another machine.
bool g_shmRefused = false;
int NoteShmRefused(Display*, XErrorEvent*) {
  g_shmRefused = true;
  return 0;
}

// The atoms the window speaks of, named in the order of AtomName.
enum AtomName {
  kAtomProtocols,
  kAtomDeleteWindow,
  kAtomPing,
  kAtomState,
  kAtomFullScreen,
  kAtomName,
  kAtomUtf8,
  kAtomPid,
  kAtomWindowType,
  kAtomTypeNormal,
  kAtomMotifHints,
  kAtomBypassCompositor,
  kAtomCount
};
const char* const kAtomNames[] = {"WM_PROTOCOLS",
                                  "WM_DELETE_WINDOW",
                                  "_NET_WM_PING",
                                  "_NET_WM_STATE",
                                  "_NET_WM_STATE_FULLSCREEN",
                                  "_NET_WM_NAME",
                                  "UTF8_STRING",
                                  "_NET_WM_PID",
                                  "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_MOTIF_WM_HINTS",
                                  "_NET_WM_BYPASS_COMPOSITOR"};
static_assert(std::size(kAtomNames) == kAtomCount);

// The atoms the window's properties and messages use, all in one round
// trip; false when the server refused.
bool InternWindowAtoms(Display* display, Atom* atoms) {
  return XInternAtoms(display, const_cast<char**>(kAtomNames), kAtomCount, False, atoms) != 0;
}

// Whether the display names a server of this machine whose socket is there:
// one that may be starting again (an X server resets when its last client
// has gone, and drops the connections made meanwhile).
bool LocalServerSocketThere() {
  char* host = nullptr;
  int number = 0;
  if (xcb_parse_display(nullptr, &host, &number, nullptr) == 0) return false;
  const bool local = host[0] == '\0' || std::strcmp(host, "unix") == 0;
  std::free(host);
  if (!local) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", number);
  struct stat status {};
  return stat(path, &status) == 0 && S_ISSOCK(status.st_mode);
}

// The connection to the X server, made on a thread of its own: Xlib waits
// for the server's first answer as long as it takes, and meanwhile the
// viewer watches the break key and the display's time. The thread also
// asks what every window needs (the atoms, shared memory), so that all of
// the server's first answers count. A connection that came too late is
// closed by the thread itself.
struct Connecting {
  Connecting() {
    if (pipe2(done, O_CLOEXEC | O_NONBLOCK) != 0) done[0] = done[1] = -1;
  }
  ~Connecting() {
    for (int fd : done)
      if (fd >= 0) close(fd);
  }
  Connecting(const Connecting&) = delete;
  Connecting& operator=(const Connecting&) = delete;

  void Connect() {
    Display* made = nullptr;
    for (;;) {
      made = XOpenDisplay(nullptr);
      if (made != nullptr || abandoned.load() || !LocalServerSocketThere()) break;
      usleep(kRetryMs * 1000);
    }
    if (made != nullptr) {
      atomsInterned = InternWindowAtoms(made, atoms);
      shmSupport = XShmQueryExtension(made) ? 1 : 0;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (abandoned.load()) {
      if (made != nullptr) XCloseDisplay(made);
      return;
    }
    display = made;
    const char byte = 1;
    if (write(done[1], &byte, 1) < 0) {
      // The waiter looks at `finished` too.
    }
    finished = true;
  }

  static constexpr int kRetryMs = 20;
  std::mutex mutex;
  std::atomic<bool> abandoned{false};
  bool finished = false;
  int done[2] = {-1, -1};
  Display* display = nullptr;
  Atom atoms[kAtomCount] = {};
  bool atomsInterned = false;
  int shmSupport = -1;
};

}  // namespace

struct X11Window::XState {
  Display* display = nullptr;
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;
  int shmSupport = -1;  // not yet asked
  Atom atoms[kAtomCount] = {};
  bool atomsInterned = false;
  GC gc = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo shm = {};
};

void X11Window::Area::Add(int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return;
  if (Empty()) {
    *this = Area{x, y, x + width, y + height};
    return;
  }
  left = std::min(left, x);
  top = std::min(top, y);
  right = std::max(right, x + width);
  bottom = std::max(bottom, y + height);
}

X11Window::X11Window(BreakKey& breakKey, TerminalKeys* terminal)
    : DesktopWindow(ChosenDisplay::kX11, breakKey, terminal) {}

X11Window::~X11Window() {
  CloseWindow();
  if (x_ == nullptr) return;
  if (x_->colormap != 0) XFreeColormap(x_->display, x_->colormap);
  XCloseDisplay(x_->display);
}

// The X server of DISPLAY, when it answers within the display's time.
Display* X11Window::ConnectToServer() {
  auto connecting = std::make_shared<Connecting>();
  if (connecting->done[0] < 0) return nullptr;
  std::thread([connecting] { connecting->Connect(); }).detach();
  DisplayWait wait(break_);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(connecting->mutex);
      if (connecting->finished) break;
    }
    if (wait.ForDescriptor(connecting->done[0], POLLIN) != DisplayWait::Woke::kReady) {
      std::lock_guard<std::mutex> lock(connecting->mutex);
      if (connecting->finished) break;
      connecting->abandoned.store(true);
      return nullptr;
    }
  }
  if (connecting->display == nullptr) return nullptr;
  x_ = std::make_unique<XState>();
  x_->display = connecting->display;
  std::copy(std::begin(connecting->atoms), std::end(connecting->atoms), std::begin(x_->atoms));
  x_->atomsInterned = connecting->atomsInterned;
  x_->shmSupport = connecting->shmSupport;
  return x_->display;
}

bool X11Window::ConnectToDisplay() {
  Display* display = ConnectToServer();
  if (display == nullptr) return false;
  if (!ChooseVisual()) {
    XCloseDisplay(display);
    x_.reset();
    return false;
  }
  XSetIOErrorHandler(OnDisplayLost);
  return true;
}

// The screen's colours need a TrueColor visual: the default one when it is,
// else the deepest of the usual depths.
bool X11Window::ChooseVisual() {
  const int screen = DefaultScreen(x_->display);
  Visual* visual = DefaultVisual(x_->display, screen);
  if (visual->c_class == TrueColor) {
    x_->visual = visual;
    x_->depth = DefaultDepth(x_->display, screen);
    return true;
  }
  for (int depth : {24, 32, 16, 15}) {
    XVisualInfo info;
    if (XMatchVisualInfo(x_->display, screen, depth, TrueColor, &info) != 0) {
      x_->visual = info.visual;
      x_->depth = info.depth;
      return true;
    }
  }
  return false;
}

// The window manager reads _NET_WM_NAME, which is UTF-8 whatever the
// locale; WM_NAME carries the same bytes for those that read only that.
void X11Window::SetTitle() {
  const auto* bytes = reinterpret_cast<const unsigned char*>(title_.Text());
  const int length = static_cast<int>(std::strlen(title_.Text()));
  XChangeProperty(x_->display, window_, x_->atoms[kAtomName], x_->atoms[kAtomUtf8], 8, PropModeReplace, bytes, length);
  XChangeProperty(x_->display, window_, XA_WM_NAME, x_->atoms[kAtomUtf8], 8, PropModeReplace, bytes, length);
}

void X11Window::ShowTitle() {
  SetTitle();
  XFlush(x_->display);
}

bool X11Window::ShowWindow(const Framebuffer& frame) {
  if (window_ == 0 && !CreateFullScreenWindow()) return false;
  frame_ = &frame;
  imageStale_ = true;
  exposed_ = Area{};
  shownChanges_ = frame.changes;
  return true;
}

// A window the size of the desktop, without a border, that asks the window
// manager for full screen before it is mapped, and is mapped without
// waiting for the map: the first present and the key wait catch up with
// it. The cursor is hidden by a cursor with nothing to show, made by the
// plain protocol request: Xlib's own cursor calls load the cursor themes.
bool X11Window::CreateFullScreenWindow() {
  if (!x_->atomsInterned) return false;
  const int screen = DefaultScreen(x_->display);
  const Window root = RootWindow(x_->display, screen);
  windowWidth_ = DisplayWidth(x_->display, screen);
  windowHeight_ = DisplayHeight(x_->display, screen);

  xcb_connection_t* connection = XGetXCBConnection(x_->display);
  const xcb_pixmap_t blank = xcb_generate_id(connection);
  xcb_create_pixmap(connection, 1, blank, static_cast<xcb_drawable_t>(root), 1, 1);
  const xcb_gcontext_t clear = xcb_generate_id(connection);
  const std::uint32_t foreground = 0;
  xcb_create_gc(connection, clear, blank, XCB_GC_FOREGROUND, &foreground);
  const xcb_rectangle_t all = {0, 0, 1, 1};
  xcb_poly_fill_rectangle(connection, blank, clear, 1, &all);
  const xcb_cursor_t hidden = xcb_generate_id(connection);
  xcb_create_cursor(connection, hidden, blank, blank, 0, 0, 0, 0, 0, 0, 0, 0);
  xcb_free_gc(connection, clear);
  xcb_free_pixmap(connection, blank);

  if (x_->visual != DefaultVisual(x_->display, screen) && x_->colormap == 0)
    x_->colormap = XCreateColormap(x_->display, root, x_->visual, AllocNone);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0;  // black in every TrueColor visual
  attributes.border_pixel = 0;
  attributes.colormap = x_->colormap != 0 ? x_->colormap : DefaultColormap(x_->display, screen);
  attributes.cursor = hidden;
  attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask | KeymapStateMask;
  window_ = XCreateWindow(x_->display, root, 0, 0, static_cast<unsigned>(windowWidth_),
                          static_cast<unsigned>(windowHeight_), 0, x_->depth, InputOutput, x_->visual,
                          CWBackPixel | CWBorderPixel | CWColormap | CWCursor | CWEventMask, &attributes);
  XFreeCursor(x_->display, hidden);
  if (window_ == 0) return false;
  x_->gc = XCreateGC(x_->display, window_, 0, nullptr);

  SetTitle();
  char instance[] = "vekshow";
  char className[] = "vekshow";
  XClassHint classHint{instance, className};
  XSetClassHint(x_->display, window_, &classHint);
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMHints(x_->display, window_, &hints);
  XSizeHints size{};
  size.flags = USPosition | USSize;
  size.width = windowWidth_;
  size.height = windowHeight_;
  XSetWMNormalHints(x_->display, window_, &size);
  const Atom protocols[] = {x_->atoms[kAtomDeleteWindow], x_->atoms[kAtomPing]};
  XChangeProperty(x_->display, window_, x_->atoms[kAtomProtocols], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(protocols), 2);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    XChangeProperty(x_->display, window_, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<unsigned char*>(host), static_cast<int>(std::strlen(host)));
  const long pid = getpid();
  XChangeProperty(x_->display, window_, x_->atoms[kAtomPid], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XChangeProperty(x_->display, window_, x_->atoms[kAtomWindowType], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&x_->atoms[kAtomTypeNormal]), 1);
  // No decorations, for window managers that know no full screen.
  const long motif[5] = {2, 0, 0, 0, 0};
  XChangeProperty(x_->display, window_, x_->atoms[kAtomMotifHints], x_->atoms[kAtomMotifHints], 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);
  const long bypass = 1;
  XChangeProperty(x_->display, window_, x_->atoms[kAtomBypassCompositor], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&bypass), 1);
  XChangeProperty(x_->display, window_, x_->atoms[kAtomState], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&x_->atoms[kAtomFullScreen]), 1);
  XMapRaised(x_->display, window_);
  XFlush(x_->display);
  return true;
}

// The window goes only once the server has made and shown it: a run that
// ends at once still shows its screen, and the server has read every
// request before it may see the connection end (a connection that ends
// while the server still has events for it is cut before the server reads
// what came last).
void X11Window::DestroyWindow() {
  AwaitServer();
  DestroyImage();
  XFreeGC(x_->display, x_->gc);
  x_->gc = nullptr;
  XDestroyWindow(x_->display, window_);
  AwaitServer();
  window_ = 0;
  frame_ = nullptr;
}

// The server's answer to every request sent so far, waited for at most the
// display's time and not past a break: false when it did not come.
bool X11Window::AwaitServer() {
  if (silent_) return false;
  xcb_connection_t* connection = XGetXCBConnection(x_->display);
  const unsigned sequence = xcb_get_input_focus(connection).sequence;
  xcb_flush(connection);
  DisplayWait wait(break_);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    const int answered = xcb_poll_for_reply(connection, sequence, &reply, &error);
    std::free(reply);
    std::free(error);
    if (xcb_connection_has_error(connection) != 0) EndForLostDisplay();
    if (answered != 0) return true;
    const DisplayWait::Woke woke = wait.ForDescriptor(xcb_get_file_descriptor(connection), POLLIN);
    if (woke != DisplayWait::Woke::kReady) {
      silent_ = woke == DisplayWait::Woke::kTimedOut;
      xcb_discard_reply(connection, sequence);
      return false;
    }
  }
}

void X11Window::SettleDisplay() {
  if (x_ == nullptr) return;
  if (XNextRequest(x_->display) - 1 > LastKnownRequestProcessed(x_->display)) AwaitServer();
}

void X11Window::ShowFinishedScreen() {
  if (window_ != 0) ServeWindow();
}

void X11Window::ServeWindow() {
  HandleWindowEvents();
  PresentIfNeeded();
  presented_.Presented();
}

// Only with nothing left in Xlib's queue may the wait sleep on the
// connection: sending what is pending may read events in as well.
int X11Window::PrepareToSleep() {
  if (XEventsQueued(x_->display, QueuedAfterFlush) > 0) return -1;
  return ConnectionNumber(x_->display);
}

void X11Window::HandleWindowEvents() {
  while (XPending(x_->display) > 0) {
    XEvent event;
    XNextEvent(x_->display, &event);
    HandleEvent(event);
  }
}

void X11Window::HandleEvent(XEvent& event) {
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    if (event.xmapping.request != MappingPointer) keymapStale_ = true;
    return;
  }
  if (event.type == KeymapNotify) {
    // The keys held as the window gets the focus.
    unsigned held[256];
    std::size_t count = 0;
    for (unsigned keycode = 8; keycode < 256; ++keycode)
      if ((event.xkeymap.key_vector[keycode / 8] & (1 << (keycode % 8))) != 0) held[count++] = keycode;
    if (LoadKeymap()) keyboard_.HoldKeys(held, count);
    return;
  }
  if (event.xany.window != window_) return;
  switch (event.type) {
    case KeyPress: HandleKeyPress(event); break;
    case KeyRelease: keyboard_.ReleaseKey(event.xkey.keycode); break;
    case Expose: exposed_.Add(event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height); break;
    case ConfigureNotify:
      if (event.xconfigure.width != windowWidth_ || event.xconfigure.height != windowHeight_) {
        windowWidth_ = event.xconfigure.width;
        windowHeight_ = event.xconfigure.height;
        imageStale_ = true;
      }
      break;
    case ClientMessage: HandleClientMessage(event); break;
    default: break;
  }
}

// The key's symbols come from the X server's keymap, read through
// xkbcommon, and the modifiers and layout group from the event's own
// state: what was in force when the key was pressed.
void X11Window::HandleKeyPress(XEvent& pressed) {
  const XKeyEvent& event = pressed.xkey;
  if (!LoadKeymap()) return;
  keyboard_.SetModifiers(event.state & 0xFF, 0, 0, static_cast<std::uint32_t>(XkbGroupForCoreState(event.state)));
  Keystroke key;
  switch (keyboard_.PressKey(event.keycode, key)) {
    case KeyVerdict::kKeystroke: keys_.Queue(key); break;
    case KeyVerdict::kBreak: PressBreakFromHost(break_); break;
    case KeyVerdict::kTextFollows:
    case KeyVerdict::kNone: break;
  }
}

// Asked at the first key press, and again when the mapping changes.
bool X11Window::LoadKeymap() {
  if (!keymapStale_) return keyboard_.HasKeymap();
  keymapStale_ = false;
  xcb_connection_t* connection = XGetXCBConnection(x_->display);
  if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) != 1)
    return false;
  const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
  if (device < 0 || keyboard_.Context() == nullptr) return false;
  keyboard_.UseKeymap(
      xkb_x11_keymap_new_from_device(keyboard_.Context(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
  return keyboard_.HasKeymap();
}

void X11Window::HandleClientMessage(const XEvent& message) {
  const XClientMessageEvent& event = message.xclient;
  if (event.message_type != x_->atoms[kAtomProtocols] || event.format != 32) return;
  const auto protocol = static_cast<Atom>(event.data.l[0]);
  if (protocol == x_->atoms[kAtomDeleteWindow]) {
    keys_.QueueCloseKey();
  } else if (protocol == x_->atoms[kAtomPing]) {
    // The window manager asks whether we still answer.
    XClientMessageEvent pong = event;
    pong.window = DefaultRootWindow(x_->display);
    XSendEvent(x_->display, pong.window, False, SubstructureNotifyMask | SubstructureRedirectMask,
               reinterpret_cast<XEvent*>(&pong));
  }
}

void X11Window::PresentIfNeeded() {
  if (window_ == 0 || frame_ == nullptr) return;
  if (frame_->changes == shownChanges_ && exposed_.Empty() && !imageStale_) return;
  if (imageStale_ && !PrepareImage()) return;
  ExpandChangedRows();
  shownChanges_ = frame_->changes;
  if (!exposed_.Empty()) SendArea(exposed_);
  exposed_ = Area{};
  // While drawing, the next look at the events is a present away.
  XFlush(x_->display);
}

// The image covers the part of the window the screen stands in; it starts
// black, and so does what it is known to show. The window's background
// is black as well, so nothing else is ever drawn.
bool X11Window::PrepareImage() {
  DestroyImage();
  layout_ = ComputeLayout(windowWidth_, windowHeight_, frame_->width, frame_->height);
  imageLeft_ = std::max(layout_.left, 0);
  imageTop_ = std::max(layout_.top, 0);
  const int width = std::min(layout_.left + layout_.width, windowWidth_) - imageLeft_;
  const int height = std::min(layout_.top + layout_.height, windowHeight_) - imageTop_;
  if (width <= 0 || height <= 0) return false;

  for (int i = 0; i < 16; ++i) {
    const std::uint32_t rgb = EgaPaletteColour(static_cast<std::uint8_t>(i));
    mapped_[i] = ChannelValue(rgb >> 16 & 0xFF, x_->visual->red_mask) |
                 ChannelValue(rgb >> 8 & 0xFF, x_->visual->green_mask) |
                 ChannelValue(rgb & 0xFF, x_->visual->blue_mask);
  }
  if (!CreateSharedImage(width, height)) {
    x_->image = XCreateImage(x_->display, x_->visual, static_cast<unsigned>(x_->depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (x_->image == nullptr) return false;
    x_->image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(x_->image->bytes_per_line), height));
    if (x_->image->data == nullptr) {
      XDestroyImage(x_->image);
      x_->image = nullptr;
      return false;
    }
  }
  std::memset(shown_, 0, static_cast<std::size_t>(frame_->width) * static_cast<std::size_t>(frame_->height));
  XClearWindow(x_->display, window_);
  imageStale_ = false;
  return true;
}

// The image in memory the X server reads itself, where it can: the local
// server. A display on another machine refuses the attach.
bool X11Window::CreateSharedImage(int width, int height) {
  if (x_->shmSupport <= 0 || silent_) return false;
  XImage* image = XShmCreateImage(x_->display, x_->visual, static_cast<unsigned>(x_->depth), ZPixmap, nullptr, &x_->shm,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (image == nullptr) return false;
  x_->shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
  if (x_->shm.shmid < 0) {
    XDestroyImage(image);
    return false;
  }
  x_->shm.shmaddr = static_cast<char*>(shmat(x_->shm.shmid, nullptr, 0));
  if (x_->shm.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(x_->shm.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    return false;
  }
  image->data = x_->shm.shmaddr;
  x_->shm.readOnly = False;
  g_shmRefused = false;
  XErrorHandler previous = XSetErrorHandler(NoteShmRefused);
  XShmAttach(x_->display, &x_->shm);
  XSync(x_->display, False);
  XSetErrorHandler(previous);
  // The segment goes once both sides have let go of it.
  shmctl(x_->shm.shmid, IPC_RMID, nullptr);
  if (g_shmRefused) {
    shmdt(x_->shm.shmaddr);
    XDestroyImage(image);
    return false;
  }
  x_->image = image;
  shmAttached_ = true;
  return true;
}

void X11Window::DestroyImage() {
  if (x_->image == nullptr) return;
  if (shmAttached_) {
    XShmDetach(x_->display, &x_->shm);
    shmdt(x_->shm.shmaddr);
    shmAttached_ = false;
  }
  XDestroyImage(x_->image);
  x_->image = nullptr;
}

// Expands the screen rows that differ from what the window shows into the
// image, and sends each run of changed rows to the window.
void X11Window::ExpandChangedRows() {
  const int scale = layout_.scale;
  const int imageWidth = x_->image->width;
  const int imageHeight = x_->image->height;
  const std::size_t rowBytes = static_cast<std::size_t>(x_->image->bytes_per_line);
  auto* pixels = reinterpret_cast<std::uint8_t*>(x_->image->data);
  int runTop = -1;
  int runBottom = -1;
  auto sendRun = [&] {
    if (runTop >= 0 && runBottom > runTop)
      SendArea(Area{imageLeft_, imageTop_ + runTop, imageLeft_ + imageWidth, imageTop_ + runBottom});
    runTop = runBottom = -1;
  };
  auto expand = [&](int y) {
    const int first = std::max(layout_.top + y * scale - imageTop_, 0);
    const int end = std::min(layout_.top + (y + 1) * scale - imageTop_, imageHeight);
    if (first >= end) return;
    std::uint8_t* target = pixels + static_cast<std::size_t>(first) * rowBytes;
    ExpandRow(frame_->pixels + static_cast<std::size_t>(y) * kScreenWidth, target);
    for (int row = first + 1; row < end; ++row)
      std::memcpy(pixels + static_cast<std::size_t>(row) * rowBytes, target, rowBytes);
    if (runTop < 0) runTop = first;
    runBottom = end;
  };
  ForEachChangedRow(*frame_, shown_, expand, [&](int) { sendRun(); });
  sendRun();
}

// One screen row, widened by the scale, into one image row.
void X11Window::ExpandRow(const std::uint8_t* source, std::uint8_t* target) const {
  const int scale = layout_.scale;
  const int bytesPerPixel = x_->image->bits_per_pixel / 8;
  const bool msbFirst = x_->image->byte_order == MSBFirst;
  const int imageWidth = x_->image->width;
  int x = layout_.left - imageLeft_;
  for (int column = 0; column < frame_->width; ++column) {
    const unsigned long value = mapped_[source[column] & 15];
    for (int i = 0; i < scale; ++i, ++x)
      if (x >= 0 && x < imageWidth)
        StorePixel(target + static_cast<std::size_t>(x) * bytesPerPixel, bytesPerPixel, msbFirst, value);
  }
}

// Sends the part of a window area that the image covers.
void X11Window::SendArea(const Area& area) {
  const int left = std::max(area.left, imageLeft_);
  const int top = std::max(area.top, imageTop_);
  const int right = std::min(area.right, imageLeft_ + x_->image->width);
  const int bottom = std::min(area.bottom, imageTop_ + x_->image->height);
  if (right <= left || bottom <= top) return;
  const auto width = static_cast<unsigned>(right - left);
  const auto height = static_cast<unsigned>(bottom - top);
  if (shmAttached_) {
    XShmPutImage(x_->display, window_, x_->gc, x_->image, left - imageLeft_, top - imageTop_, left, top, width, height,
                 False);
  } else {
    XPutImage(x_->display, window_, x_->gc, x_->image, left - imageLeft_, top - imageTop_, left, top, width, height);
  }
}

}  // namespace vekshow
