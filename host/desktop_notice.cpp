#include "host/desktop_notice.h"

#include <SDL_messagebox.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/common/code_page_437.h"

namespace vekshow {

void DesktopNotice::Note(const unsigned char* bytes, std::size_t count) {
  if (count >= kKept) {
    bytes += count - kKept;
    count = kKept;
  }
  if (length_ + count > kKept) {
    std::size_t drop = length_ + count - kKept;
    std::memmove(text_, text_ + drop, length_ - drop);
    length_ -= drop;
  }
  std::memcpy(text_ + length_, bytes, count);
  length_ += count;
}

void DesktopNotice::Words(char* out, std::size_t room) const {
  if (room == 0) return;
  // CR LF ends a line; a CR alone goes, an LF stays.
  unsigned char lines[kKept];
  std::size_t n = 0;
  for (std::size_t i = 0; i < length_; ++i)
    if (text_[i] != '\r') lines[n++] = text_[i];
  while (n > 0 && lines[n - 1] == '\n') --n;
  std::size_t used = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= n && used + 1 < room; ++i) {
    if (i < n && lines[i] != '\n') continue;
    used += CodePage437ToUtf8(lines + start, i - start, out + used, room - used);
    if (i < n && used + 1 < room) out[used++] = '\n';
    start = i + 1;
  }
  out[used] = '\0';
}

namespace {

// The program SDL shows its Wayland box with, looked for as exec does.
bool ZenityOnPath() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  char candidate[4096];
  for (const char* start = path;; ++start) {
    const char* end = std::strchr(start, ':');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - start) : std::strlen(start);
    static const char kZenity[] = "/zenity";
    if (length > 0 && length + sizeof kZenity <= sizeof candidate) {
      std::memcpy(candidate, start, length);
      std::memcpy(candidate + length, kZenity, sizeof kZenity);
      if (access(candidate, X_OK) == 0) return true;
    }
    if (end == nullptr) return false;
    start = end;
  }
}

// What the box library must not see of the environment, so that the box
// comes on the window's display: SDL shows its box on X whenever DISPLAY
// names one (on a Wayland desktop that is Xwayland, drawing with core X
// fonts it may lack), and through zenity on Wayland only without it. On
// Wayland the X display is hidden where zenity can show the box; on X11,
// Wayland. Null: nothing.
const char* HiddenFromBox(ChosenDisplay display) {
  switch (display) {
    case ChosenDisplay::kWayland: return ZenityOnPath() ? "DISPLAY" : nullptr;
    case ChosenDisplay::kX11: return "WAYLAND_DISPLAY";
    case ChosenDisplay::kNone: break;
  }
  return nullptr;
}

}  // namespace

void DesktopNotice::ShowOnEnd(std::uint8_t exitCode, ChosenDisplay display) const {
  // Without a display the box cannot come; and the box's programs are not
  // even started, as they would leave their caches behind in the home
  // directory.
  if (!ShowsBoxFor(exitCode) || length_ == 0 || display == ChosenDisplay::kNone) return;
  char words[4 * kKept + 1];
  Words(words, sizeof words);
  // The run ends here: what the box must not see goes from the
  // environment.
  const char* hidden = HiddenFromBox(display);
  if (hidden != nullptr) unsetenv(hidden);
  // The box is SDL's, loaded only now: a run that shows none does without
  // it. Without SDL, or without what it draws the box with (zenity on
  // Wayland, the core X fonts on X11), no box comes; the words stand on
  // standard error all the same. The box stands on its own, over the
  // graphics window if that is still up.
  void* library = dlopen(kMessageBoxLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;
  auto* show = reinterpret_cast<decltype(&SDL_ShowSimpleMessageBox)>(dlsym(library, "SDL_ShowSimpleMessageBox"));
  if (show != nullptr) show(SDL_MESSAGEBOX_ERROR, "VekShow", words, nullptr);
}

void NoticedTerminal::WriteBytes(const unsigned char* bytes, std::size_t count) {
  notice_.Note(bytes, count);
  inner_.WriteBytes(bytes, count);
}

bool NoticedTerminal::ReadLine(BoundedText& line, const BreakKey& breakKey) { return inner_.ReadLine(line, breakKey); }

void NoticedTerminal::ClearScreen() {
  notice_.Clear();
  inner_.ClearScreen();
}

void NoticedOutput::WriteBytes(const void* bytes, std::size_t count) {
  notice_.Note(static_cast<const unsigned char*>(bytes), count);
  inner_.WriteBytes(bytes, count);
}

}  // namespace vekshow
