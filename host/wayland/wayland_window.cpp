#include "host/wayland/wayland_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fractional-scale-v1-client-protocol.h"
#include "host/window/display_wait.h"
#include "host/window/signals.h"
#include "host/window/window_layout.h"
#include "platform/screen/ega_palette.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace vekshow {

namespace {

// The fractional scale's unit: 120ths.
constexpr std::uint32_t kScaleUnit = 120;

// A colour as wl_shm's XRGB8888 has it in memory: a 32-bit value in
// little-endian order.
std::uint32_t ShmPixel(std::uint32_t rgb) {
  if constexpr (std::endian::native == std::endian::little) return rgb;
  return (rgb & 0xFF) << 24 | (rgb & 0xFF00) << 8 | (rgb >> 8 & 0xFF00);
}

}  // namespace

int DeviceLength(int length, std::uint32_t scale120) {
  const long long scaled = static_cast<long long>(length) * scale120;
  return static_cast<int>((scaled + kScaleUnit / 2) / kScaleUnit);
}

struct WaylandWindow::Buffer {
  wl_buffer* buffer = nullptr;
  std::uint8_t* pixels = nullptr;
  std::size_t size = 0;
  int width = 0;
  int height = 0;
  int stride = 0;
  bool busy = false;   // the compositor reads it until it lets it go
  bool fresh = false;  // nothing of the screen drawn yet
  bool black = false;  // and all black, as new memory is
};

// An output the window may stand on, with its whole scale and current mode.
struct Output {
  wl_output* output = nullptr;
  std::uint32_t name = 0;
  int scale = 1;
  int width = 0;
  int height = 0;
  bool entered = false;
};

struct WaylandWindow::WlState {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  // The compositor's globals the window binds.
  wl_compositor* compositor = nullptr;
  std::uint32_t compositorVersion = 0;
  wl_shm* shm = nullptr;
  xdg_wm_base* shell = nullptr;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractionalManager = nullptr;
  Output outputs[kMaxOutputs];
  int outputCount = 0;
  // The seat, and the devices it has now.
  wl_seat* seat = nullptr;
  std::uint32_t seatVersion = 0;
  wl_keyboard* keyboard = nullptr;
  wl_pointer* pointer = nullptr;

  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wp_viewport* viewport = nullptr;
  wp_fractional_scale_v1* fractional = nullptr;
  wl_callback* frameCallback = nullptr;
  Buffer buffers[kBufferCount];
  // The size the last toplevel configure asked for; 0: the window's choice.
  int askedWidth = 0;
  int askedHeight = 0;
  // Whether it said the window is full screen, and whether the window has
  // given the compositor a round trip to say so after one that did not.
  bool askedFullScreen = false;
  bool awaitedFullScreen = false;
  // What was last told the compositor of the buffer's scale.
  int sentScale = 1;
  int sentViewportWidth = 0;
  int sentViewportHeight = 0;
};

// The protocol's listeners: plain functions that hand each event to the
// window.
struct WaylandWindow::Events {
  static WaylandWindow& Of(void* data) { return *static_cast<WaylandWindow*>(data); }

  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    WlState& wl = *Of(data).wl_;
    auto bind = [&](const wl_interface* wanted, std::uint32_t most) {
      return wl_registry_bind(registry, name, wanted, std::min(version, most));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
      wl.compositorVersion = std::min(version, 4u);
      wl.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
      wl.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
      wl.shell = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
      xdg_wm_base_add_listener(wl.shell, &kShell, data);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && wl.seat == nullptr) {
      wl.seatVersion = std::min(version, 5u);
      wl.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
      wl_seat_add_listener(wl.seat, &kSeat, data);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2 && wl.outputCount < kMaxOutputs) {
      Output& output = wl.outputs[wl.outputCount++];
      output = Output{};
      output.name = name;
      output.output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
      wl_output_add_listener(output.output, &kOutput, data);
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
      wl.viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
      wl.fractionalManager =
          static_cast<wp_fractional_scale_manager_v1*>(bind(&wp_fractional_scale_manager_v1_interface, 1));
    }
  }

  static void GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    WlState& wl = *Of(data).wl_;
    for (int i = 0; i < wl.outputCount; ++i) {
      if (wl.outputs[i].name != name) continue;
      wl_output_destroy(wl.outputs[i].output);
      wl.outputs[i] = wl.outputs[--wl.outputCount];
      return;
    }
  }

  static Output* OutputOf(WlState& wl, wl_output* output) {
    for (int i = 0; i < wl.outputCount; ++i)
      if (wl.outputs[i].output == output) return &wl.outputs[i];
    return nullptr;
  }

  static void OutputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             const char*, const char*, std::int32_t) {}
  static void OutputMode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width, std::int32_t height,
                         std::int32_t) {
    Output* known = OutputOf(*Of(data).wl_, output);
    if (known == nullptr || (flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    known->width = width;
    known->height = height;
  }
  static void OutputDone(void*, wl_output*) {}
  static void OutputScale(void* data, wl_output* output, std::int32_t factor) {
    Output* known = OutputOf(*Of(data).wl_, output);
    if (known != nullptr) known->scale = std::max(1, factor);
  }

  static void Ping(void*, xdg_wm_base* shell, std::uint32_t serial) { xdg_wm_base_pong(shell, serial); }

  static void SurfaceEnter(void* data, wl_surface*, wl_output* output) {
    Output* known = OutputOf(*Of(data).wl_, output);
    if (known != nullptr) known->entered = true;
  }
  static void SurfaceLeave(void* data, wl_surface*, wl_output* output) {
    Output* known = OutputOf(*Of(data).wl_, output);
    if (known != nullptr) known->entered = false;
  }

  static void ShellSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    Of(data).configured_ = true;
  }
  static void ToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
    WlState& wl = *Of(data).wl_;
    wl.askedWidth = std::max(0, width);
    wl.askedHeight = std::max(0, height);
    wl.askedFullScreen = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof *state; ++i)
      if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) wl.askedFullScreen = true;
  }
  static void ToplevelClose(void* data, xdg_toplevel*) { Of(data).keys_.QueueCloseKey(); }

  static void PreferredScale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
    Of(data).fractionalScale_ = scale;
  }

  static void BufferRelease(void* data, wl_buffer* released) {
    WlState& wl = *Of(data).wl_;
    for (Buffer& buffer : wl.buffers)
      if (buffer.buffer == released) buffer.busy = false;
  }

  static void FrameDone(void* data, wl_callback* callback, std::uint32_t) {
    WaylandWindow& window = Of(data);
    wl_callback_destroy(callback);
    if (window.wl_->frameCallback == callback) window.wl_->frameCallback = nullptr;
    ++window.framesShown_;
  }

  // A device the seat no longer has goes back: released where the seat
  // knows the request, else destroyed.
  template <typename Device>
  static void GiveBack(Device*& device, bool releasable, void (*release)(Device*), void (*destroy)(Device*)) {
    (releasable ? release : destroy)(device);
    device = nullptr;
  }
  static void Capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    WaylandWindow& window = Of(data);
    WlState& wl = *window.wl_;
    const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (keyboard && wl.keyboard == nullptr) {
      wl.keyboard = wl_seat_get_keyboard(seat);
      wl_keyboard_add_listener(wl.keyboard, &kKeyboard, data);
      // The seat's first word tells what it had when the viewer came.
      window.keyboardCameLate_ = window.seatKnown_ && window.open_;
    } else if (!keyboard && wl.keyboard != nullptr) {
      // The keyboard went (a program's virtual keyboard, say); the next
      // one brings its own keymap.
      GiveBack(wl.keyboard, wl.seatVersion >= WL_KEYBOARD_RELEASE_SINCE_VERSION, wl_keyboard_release,
               wl_keyboard_destroy);
      window.keyboard_.HoldKeys(nullptr, 0);
      window.ForgetKeymapText();
    }
    if (pointer && wl.pointer == nullptr) {
      wl.pointer = wl_seat_get_pointer(seat);
      wl_pointer_add_listener(wl.pointer, &kPointer, data);
    } else if (!pointer && wl.pointer != nullptr) {
      GiveBack(wl.pointer, wl.seatVersion >= WL_POINTER_RELEASE_SINCE_VERSION, wl_pointer_release, wl_pointer_destroy);
    }
    window.seatKnown_ = true;
  }
  static void SeatName(void*, wl_seat*, const char*) {}

  // The keymap is compiled when the window first needs it (the keyboard
  // comes to the window, or a key), not while the first frame waits.
  static void Keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    WaylandWindow& window = Of(data);
    window.ForgetKeymapText();
    window.keyboard_.UseKeymap(nullptr);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
      window.keymapFd_ = fd;
      window.keymapSize_ = size;
    } else {
      close(fd);
    }
  }
  // The keys held as the window gets the keyboard are no presses of its
  // own: the Enter that started the viewer, say, may still be down. But a
  // keyboard that comes while the window stands (a program's virtual one,
  // made for the keys it types) may have pressed its first key before the
  // window could take it: that key stands in the first enter as held, and
  // counts as pressed, with the modifiers that follow the enter.
  static void KeyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array* keys) {
    WaylandWindow& window = Of(data);
    unsigned held[kMaxHeldKeys];
    std::size_t count = 0;
    const auto* codes = static_cast<const std::uint32_t*>(keys->data);
    for (std::size_t i = 0; i < keys->size / sizeof(std::uint32_t) && count < kMaxHeldKeys; ++i)
      held[count++] = codes[i] + 8;
    window.CompileKeymap();
    if (window.keyboardCameLate_) {
      window.keyboardCameLate_ = false;
      window.keyboard_.HoldKeys(nullptr, 0);
      std::copy(held, held + count, window.pressedBeforeEnter_);
      window.pressedBeforeEnterCount_ = count;
    } else {
      window.keyboard_.HoldKeys(held, count);
    }
  }
  static void PressKey(WaylandWindow& window, unsigned keycode) {
    Keystroke keystroke;
    switch (window.keyboard_.PressKey(keycode, keystroke)) {
      case KeyVerdict::kKeystroke: window.keys_.Queue(keystroke); break;
      case KeyVerdict::kBreak: PressBreakFromHost(window.break_); break;
      case KeyVerdict::kTextFollows:
      case KeyVerdict::kNone: break;
    }
  }
  static void PressKeysBeforeEnter(WaylandWindow& window) {
    for (std::size_t i = 0; i < window.pressedBeforeEnterCount_; ++i) PressKey(window, window.pressedBeforeEnter_[i]);
    window.pressedBeforeEnterCount_ = 0;
  }
  static void KeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
    Of(data).keyboard_.HoldKeys(nullptr, 0);
    Of(data).pressedBeforeEnterCount_ = 0;
  }
  // The compositor's key codes are the kernel's; xkbcommon's are 8 higher.
  static void Key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
    WaylandWindow& window = Of(data);
    const unsigned keycode = key + 8;
    window.CompileKeymap();
    PressKeysBeforeEnter(window);
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
      PressKey(window, keycode);
    } else {
      window.keyboard_.ReleaseKey(keycode);
    }
  }
  static void Modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                        std::uint32_t locked, std::uint32_t group) {
    Of(data).CompileKeymap();
    Of(data).keyboard_.SetModifiers(depressed, latched, locked, group);
    PressKeysBeforeEnter(Of(data));
  }
  static void RepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

  // The pointer shows no cursor over the screen.
  static void PointerEnter(void*, wl_pointer* pointer, std::uint32_t serial, wl_surface*, wl_fixed_t, wl_fixed_t) {
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
  }
  static void PointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
  static void PointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
  static void PointerButton(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
  static void PointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
  static void PointerFrame(void*, wl_pointer*) {}
  static void PointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
  static void PointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
  static void PointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

  // Each table lists the events of the versions bound, and no more.
  static constexpr wl_registry_listener kRegistry = {Global, GlobalRemove};
  static constexpr wl_output_listener kOutput = {OutputGeometry, OutputMode, OutputDone, OutputScale, nullptr, nullptr};
  static constexpr xdg_wm_base_listener kShell = {Ping};
  static constexpr wl_surface_listener kSurface = {SurfaceEnter, SurfaceLeave};
  static constexpr xdg_surface_listener kShellSurface = {ShellSurfaceConfigure};
  static constexpr xdg_toplevel_listener kToplevel = {ToplevelConfigure, ToplevelClose, nullptr, nullptr};
  static constexpr wp_fractional_scale_v1_listener kFractional = {PreferredScale};
  static constexpr wl_buffer_listener kBuffer = {BufferRelease};
  static constexpr wl_callback_listener kFrame = {FrameDone};
  static constexpr wl_seat_listener kSeat = {Capabilities, SeatName};
  static constexpr wl_keyboard_listener kKeyboard = {Keymap, KeyboardEnter, KeyboardLeave, Key, Modifiers, RepeatInfo};
  static constexpr wl_pointer_listener kPointer = {
      PointerEnter, PointerLeave,      PointerMotion,   PointerButton,       PointerAxis,
      PointerFrame, PointerAxisSource, PointerAxisStop, PointerAxisDiscrete, nullptr};
};

WaylandWindow::WaylandWindow(BreakKey& breakKey, TerminalKeys* terminal)
    : DesktopWindow(ChosenDisplay::kWayland, breakKey, terminal) {}

WaylandWindow::~WaylandWindow() {
  CloseWindow();
  ForgetKeymapText();
  Disconnect();
}

void WaylandWindow::Disconnect() {
  if (wl_ == nullptr) return;
  WlState& wl = *wl_;
  if (wl.keyboard != nullptr) wl_keyboard_destroy(wl.keyboard);
  if (wl.pointer != nullptr) wl_pointer_destroy(wl.pointer);
  if (wl.seat != nullptr) wl_seat_destroy(wl.seat);
  for (int i = 0; i < wl.outputCount; ++i) wl_output_destroy(wl.outputs[i].output);
  if (wl.fractionalManager != nullptr) wp_fractional_scale_manager_v1_destroy(wl.fractionalManager);
  if (wl.viewporter != nullptr) wp_viewporter_destroy(wl.viewporter);
  if (wl.shell != nullptr) xdg_wm_base_destroy(wl.shell);
  if (wl.shm != nullptr) wl_shm_destroy(wl.shm);
  if (wl.compositor != nullptr) wl_compositor_destroy(wl.compositor);
  if (wl.registry != nullptr) wl_registry_destroy(wl.registry);
  wl_display_disconnect(wl.display);
  wl_.reset();
}

// The compositor's answer to everything sent so far, waited for at most the
// display's time and not past a break: false when it did not come. A
// connection that failed meanwhile is left for CheckConnection.
bool WaylandWindow::RoundTrip() {
  if (silent_) return false;
  wl_display* display = wl_->display;
  bool answered = false;
  static constexpr wl_callback_listener kAnswered = {
      [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback* sync = wl_display_sync(display);
  wl_callback_add_listener(sync, &kAnswered, &answered);
  DisplayWait wait(break_);
  while (!answered) {
    if (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) break;
      continue;
    }
    wl_display_flush(display);
    const DisplayWait::Woke woke = wait.ForDescriptor(wl_display_get_fd(display), POLLIN);
    if (woke != DisplayWait::Woke::kReady) {
      wl_display_cancel_read(display);
      silent_ = woke == DisplayWait::Woke::kTimedOut;
      break;
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) break;
  }
  wl_callback_destroy(sync);
  return answered;
}

void WaylandWindow::SettleDisplay() {
  if (wl_ != nullptr) RoundTrip();
}

// One round trip finds the compositor's globals; what the outputs tell of
// themselves comes in with the events that follow. A compositor that does
// not answer in the display's time is not there.
bool WaylandWindow::ConnectToDisplay() {
  // libwayland's complaints would land on the text screen.
  wl_log_set_handler_client([](const char*, va_list) {});
  const char* name = std::getenv("WAYLAND_DISPLAY");
  wl_display* display = name != nullptr && name[0] != '\0' ? wl_display_connect(nullptr) : nullptr;
  if (display == nullptr) return false;
  wl_ = std::make_unique<WlState>();
  wl_->display = display;
  wl_->registry = wl_display_get_registry(display);
  wl_registry_add_listener(wl_->registry, &Events::kRegistry, this);
  if (!RoundTrip() || wl_->compositor == nullptr || wl_->shm == nullptr || wl_->shell == nullptr) {
    Disconnect();
    return false;
  }
  return true;
}

// The title is UTF-8, whatever the locale.
void WaylandWindow::SetTitle() { xdg_toplevel_set_title(wl_->toplevel, title_.Text()); }

void WaylandWindow::ShowTitle() {
  SetTitle();
  wl_display_flush(wl_->display);
}

// A full-screen toplevel, asked for before its first commit; the compositor
// answers with the size (or 0 x 0, the window's own choice), and the first
// buffer goes once the screen has something to show or the key wait
// begins.
bool WaylandWindow::ShowWindow(const Framebuffer& frame) {
  if (!HasWindow()) {
    WlState& wl = *wl_;
    wl.surface = wl_compositor_create_surface(wl.compositor);
    wl_surface_add_listener(wl.surface, &Events::kSurface, this);
    wl.xdgSurface = xdg_wm_base_get_xdg_surface(wl.shell, wl.surface);
    xdg_surface_add_listener(wl.xdgSurface, &Events::kShellSurface, this);
    wl.toplevel = xdg_surface_get_toplevel(wl.xdgSurface);
    xdg_toplevel_add_listener(wl.toplevel, &Events::kToplevel, this);
    if (wl.viewporter != nullptr && wl.fractionalManager != nullptr) {
      wl.viewport = wp_viewporter_get_viewport(wl.viewporter, wl.surface);
      wl.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(wl.fractionalManager, wl.surface);
      wp_fractional_scale_v1_add_listener(wl.fractional, &Events::kFractional, this);
    }
    open_ = true;
    SetTitle();
    xdg_toplevel_set_app_id(wl.toplevel, kWaylandAppId);
    xdg_toplevel_set_fullscreen(wl.toplevel, nullptr);
    wl_surface_commit(wl.surface);
    wl.askedWidth = wl.askedHeight = 0;
    wl.askedFullScreen = wl.awaitedFullScreen = false;
    wl.sentScale = 1;
    wl.sentViewportWidth = wl.sentViewportHeight = 0;
    configured_ = false;
    fractionalScale_ = 0;
    everShown_ = false;
    CheckConnection(wl_display_flush(wl.display));
  }
  frame_ = &frame;
  shownChanges_ = frame.changes;
  for (Buffer& buffer : wl_->buffers) buffer.fresh = true;
  return true;
}

// The window goes only once the compositor has shown it: a run that ends
// at once still shows its screen, as the X window does, and the compositor
// has read every request before it may see the connection end.
void WaylandWindow::DestroyWindow() {
  WlState& wl = *wl_;
  if (!everShown_) ShowFinishedScreen();
  if (!RoundTrip()) CheckConnection(-1);
  if (wl.frameCallback != nullptr) wl_callback_destroy(wl.frameCallback);
  wl.frameCallback = nullptr;
  if (wl.fractional != nullptr) wp_fractional_scale_v1_destroy(wl.fractional);
  if (wl.viewport != nullptr) wp_viewport_destroy(wl.viewport);
  wl.fractional = nullptr;
  wl.viewport = nullptr;
  xdg_toplevel_destroy(wl.toplevel);
  xdg_surface_destroy(wl.xdgSurface);
  wl_surface_destroy(wl.surface);
  wl.toplevel = nullptr;
  wl.xdgSurface = nullptr;
  wl.surface = nullptr;
  DestroyBuffers();
  if (!RoundTrip()) CheckConnection(-1);
  open_ = false;
  for (int i = 0; i < wl.outputCount; ++i) wl.outputs[i].entered = false;
  frame_ = nullptr;
  configured_ = false;
  usesViewport_ = false;
  bufferWidth_ = bufferHeight_ = bufferScale_ = 0;
  surfaceWidth_ = surfaceHeight_ = 0;
}

void WaylandWindow::DestroyBuffers() {
  for (Buffer& buffer : wl_->buffers) {
    if (buffer.buffer != nullptr) wl_buffer_destroy(buffer.buffer);
    if (buffer.pixels != nullptr) munmap(buffer.pixels, buffer.size);
    buffer = Buffer{};
  }
}

void WaylandWindow::CompileKeymap() {
  if (keymapFd_ < 0) return;
  void* text = mmap(nullptr, keymapSize_, PROT_READ, MAP_PRIVATE, keymapFd_, 0);
  if (text != MAP_FAILED) {
    keyboard_.UseKeymapText(static_cast<const char*>(text), keymapSize_);
    munmap(text, keymapSize_);
  }
  ForgetKeymapText();
}

void WaylandWindow::ForgetKeymapText() {
  if (keymapFd_ >= 0) close(keymapFd_);
  keymapFd_ = -1;
  keymapSize_ = 0;
}

// The key wait begins: the screen is shown as it stands, once the
// compositor has said how big the window is.
void WaylandWindow::ShowFinishedScreen() {
  if (!HasWindow()) return;
  HandleWindowEvents();
  if (!configured_ && !RoundTrip()) CheckConnection(-1);
  PresentIfNeeded(true);
  CheckConnection(wl_display_flush(wl_->display));
  presented_.Presented();
}

void WaylandWindow::ServeWindow() {
  HandleWindowEvents();
  PresentIfNeeded(false);
  presented_.Presented();
}

// A connection that fails has lost its compositor; a flush that would
// block (EAGAIN) is no failure.
void WaylandWindow::CheckConnection(int result) {
  if (result < 0 && wl_display_get_error(wl_->display) != 0) EndForLostDisplay();
}

// Takes in what the compositor has sent, without waiting for more.
void WaylandWindow::HandleWindowEvents() {
  wl_display* display = wl_->display;
  while (wl_display_prepare_read(display) != 0) CheckConnection(wl_display_dispatch_pending(display));
  CheckConnection(wl_display_flush(display));
  pollfd ready{wl_display_get_fd(display), POLLIN, 0};
  if (poll(&ready, 1, 0) > 0) {
    CheckConnection(wl_display_read_events(display));
  } else {
    wl_display_cancel_read(display);
  }
  CheckConnection(wl_display_dispatch_pending(display));
}

// The wait sleeps on the connection only with nothing left to dispatch.
int WaylandWindow::PrepareToSleep() {
  wl_display* display = wl_->display;
  if (wl_display_prepare_read(display) != 0) {
    CheckConnection(wl_display_dispatch_pending(display));
    return -1;
  }
  CheckConnection(wl_display_flush(display));
  readPrepared_ = true;
  return wl_display_get_fd(display);
}

void WaylandWindow::WokeUp(bool readable) {
  if (!readPrepared_) return;
  readPrepared_ = false;
  if (readable) {
    CheckConnection(wl_display_read_events(wl_->display));
  } else {
    wl_display_cancel_read(wl_->display);
  }
}

// The whole scale the window will be shown at: that of the output a full
// screen of this size fills (the compositor says where it moves the window
// by the size before it says the window has entered there), else the
// largest of those the window stands on; before it stands anywhere, the
// outputs' scale when they all have one, else 1.
std::uint32_t WaylandWindow::ChosenScale120(int width, int height) const {
  if (usesViewport_) return fractionalScale_;
  // A compositor too old for buffer scales scales the window itself.
  if (wl_->compositorVersion < WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) return kScaleUnit;
  int entered = 0;
  int enteredFilled = 0;  // the scale of an output it stands on that a full screen of this size fills
  int filled = 0;         // the one scale of the outputs it fills; -1 when theirs differ
  int every = 0;          // the one scale of all outputs; -1 when theirs differ
  for (int i = 0; i < wl_->outputCount; ++i) {
    const Output& output = wl_->outputs[i];
    if (output.entered) entered = std::max(entered, output.scale);
    every = every == 0 || every == output.scale ? output.scale : -1;
    if (!wl_->askedFullScreen || output.width != width * output.scale || output.height != height * output.scale)
      continue;
    if (output.entered) enteredFilled = std::max(enteredFilled, output.scale);
    filled = filled == 0 || filled == output.scale ? output.scale : -1;
  }
  const int scale = enteredFilled > 0 ? enteredFilled
                    : filled > 0      ? filled
                    : entered > 0     ? entered
                                      : std::max(every, 1);
  return static_cast<std::uint32_t>(scale) * kScaleUnit;
}

// A size of the window's own when the compositor leaves it to the window:
// that of the output it will stand on, or the screen's.
void WaylandWindow::ChooseSurfaceSize(int& width, int& height) const {
  width = wl_->askedWidth;
  height = wl_->askedHeight;
  if (width > 0 && height > 0) return;
  for (int i = 0; i < wl_->outputCount; ++i) {
    const Output& output = wl_->outputs[i];
    if (output.width > 0 && output.height > 0) {
      width = output.width / output.scale;
      height = output.height / output.scale;
      return;
    }
  }
  width = frame_->width;
  height = frame_->height;
}

// A buffer the compositor does not hold, of this size: one already made,
// or one made afresh in memory of its own (no file).
WaylandWindow::Buffer* WaylandWindow::FreeBuffer(int width, int height) {
  Buffer* reuse = nullptr;
  for (Buffer& buffer : wl_->buffers) {
    if (buffer.busy) continue;
    if (buffer.buffer != nullptr && buffer.width == width && buffer.height == height) return &buffer;
    if (reuse == nullptr || reuse->buffer != nullptr) reuse = &buffer;
  }
  if (reuse == nullptr) return nullptr;
  if (reuse->buffer != nullptr) wl_buffer_destroy(reuse->buffer);
  if (reuse->pixels != nullptr) munmap(reuse->pixels, reuse->size);
  *reuse = Buffer{};

  const int stride = width * 4;
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  const int fd = memfd_create("vekshow-screen", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  // The pages are made in one go, not one fault at a time as they are
  // drawn: on a big output that is most of the first frame's time.
  void* pixels = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(size)) == 0)
    pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (pixels == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  wl_shm_pool* pool = wl_shm_create_pool(wl_->shm, fd, static_cast<std::int32_t>(size));
  reuse->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(reuse->buffer, &Events::kBuffer, this);
  reuse->pixels = static_cast<std::uint8_t*>(pixels);
  reuse->size = size;
  reuse->width = width;
  reuse->height = height;
  reuse->stride = stride;
  reuse->fresh = true;
  reuse->black = true;
  return reuse;
}

// Brings a buffer up to the screen as it stands: the screen rows that
// differ from what the buffer shows are expanded by the layout's scale and
// damaged; a fresh buffer is black and shows nothing yet. False when
// nothing needed drawing.
bool WaylandWindow::DrawInto(Buffer& buffer) {
  const int index = static_cast<int>(&buffer - wl_->buffers);
  std::uint8_t* shown = shown_[index];
  const int width = frame_->width;
  const WindowLayout layout = ComputeLayout(buffer.width, buffer.height, width, frame_->height);
  const bool fresh = buffer.fresh;
  if (fresh) {
    if (!buffer.black) std::memset(buffer.pixels, 0, buffer.size);
    std::memset(shown, 0, sizeof shown_[0]);
    buffer.fresh = false;
    buffer.black = false;
  }
  std::uint32_t palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = ShmPixel(EgaPaletteColour(static_cast<std::uint8_t>(i)));

  bool drawn = fresh;
  int runTop = -1;
  int runBottom = -1;
  auto damageRun = [&] {
    if (runTop >= 0 && runBottom > runTop && !fresh) DamageRows(runTop, runBottom, buffer.width);
    runTop = runBottom = -1;
  };
  auto expand = [&](int y) {
    const int first = std::max(layout.top + y * layout.scale, 0);
    const int end = std::min(layout.top + (y + 1) * layout.scale, buffer.height);
    if (first >= end) return;
    const std::uint8_t* source = frame_->pixels + static_cast<std::size_t>(y) * kScreenWidth;
    std::uint8_t* target = buffer.pixels + static_cast<std::size_t>(first) * static_cast<std::size_t>(buffer.stride);
    auto* pixels = reinterpret_cast<std::uint32_t*>(target);
    for (int column = 0; column < width; ++column) {
      const int left = layout.left + column * layout.scale;
      const int right = std::min(left + layout.scale, buffer.width);
      const std::uint32_t value = palette[source[column] & 15];
      for (int x = std::max(left, 0); x < right; ++x) pixels[x] = value;
    }
    for (int row = first + 1; row < end; ++row)
      std::memcpy(buffer.pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(buffer.stride), target,
                  static_cast<std::size_t>(buffer.stride));
    if (runTop < 0) runTop = first;
    runBottom = end;
    drawn = true;
  };
  ForEachChangedRow(*frame_, shown, expand, [&](int) { damageRun(); });
  damageRun();
  if (fresh) DamageRows(0, buffer.height, buffer.width);
  return drawn;
}

// In the buffer's pixels where the compositor takes them so (version 4),
// else all of the surface.
void WaylandWindow::DamageRows(int top, int bottom, int width) {
  if (wl_->compositorVersion >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
    wl_surface_damage_buffer(wl_->surface, 0, top, width, bottom - top);
  } else {
    wl_surface_damage(wl_->surface, 0, 0, INT32_MAX, INT32_MAX);
  }
}

// Shows the screen in a buffer of the window's size in device pixels:
// with a fractional scale through the viewport, else at the outputs' whole
// buffer scale. While drawing, a new frame waits for the compositor to show
// the last; the finished screen goes at once.
void WaylandWindow::PresentIfNeeded(bool finished) {
  if (!HasWindow() || frame_ == nullptr || !configured_) return;
  WlState& wl = *wl_;
  if (wl.frameCallback != nullptr && !finished) return;

  // A configure that leaves the size to the window, right after the
  // window asked for full screen, may be followed at once by the full
  // screen's: one round trip to hear it before anything is drawn.
  if (!wl.askedFullScreen && !wl.awaitedFullScreen) {
    wl.awaitedFullScreen = true;
    if (!RoundTrip()) CheckConnection(-1);
  }

  int width = 0;
  int height = 0;
  ChooseSurfaceSize(width, height);
  usesViewport_ = wl.viewport != nullptr && fractionalScale_ > 0;
  const std::uint32_t scale120 = ChosenScale120(width, height);
  const int wholeScale = static_cast<int>(scale120 / kScaleUnit);
  const int deviceWidth = usesViewport_ ? DeviceLength(width, scale120) : width * wholeScale;
  const int deviceHeight = usesViewport_ ? DeviceLength(height, scale120) : height * wholeScale;
  const bool resized = deviceWidth != bufferWidth_ || deviceHeight != bufferHeight_ || width != surfaceWidth_ ||
                       height != surfaceHeight_;
  if (!resized && everShown_ && frame_->changes == shownChanges_) return;

  Buffer* buffer = FreeBuffer(deviceWidth, deviceHeight);
  if (buffer == nullptr) return;  // the compositor holds them all; a release brings one back
  if (!DrawInto(*buffer) && !resized && everShown_) return;

  if (usesViewport_) {
    if (wl.sentScale != 1) wl_surface_set_buffer_scale(wl.surface, 1);
    wl.sentScale = 1;
    if (wl.sentViewportWidth != width || wl.sentViewportHeight != height)
      wp_viewport_set_destination(wl.viewport, width, height);
    wl.sentViewportWidth = width;
    wl.sentViewportHeight = height;
  } else {
    if (wl.sentScale != wholeScale) wl_surface_set_buffer_scale(wl.surface, wholeScale);
    wl.sentScale = wholeScale;
  }
  wl_surface_attach(wl.surface, buffer->buffer, 0, 0);
  buffer->busy = true;
  if (wl.frameCallback != nullptr) wl_callback_destroy(wl.frameCallback);
  wl.frameCallback = wl_surface_frame(wl.surface);
  wl_callback_add_listener(wl.frameCallback, &Events::kFrame, this);
  wl_surface_commit(wl.surface);
  CheckConnection(wl_display_flush(wl.display));

  surfaceWidth_ = width;
  surfaceHeight_ = height;
  bufferWidth_ = deviceWidth;
  bufferHeight_ = deviceHeight;
  bufferScale_ = usesViewport_ ? 1 : wholeScale;
  shownChanges_ = frame_->changes;
  everShown_ = true;
}

}  // namespace vekshow
