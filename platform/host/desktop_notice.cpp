#include "platform/host/desktop_notice.h"

#include <SDL_messagebox.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "platform/host/code_page_437.h"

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

void DesktopNotice::ShowOnEnd(std::uint8_t exitCode) const {
  if (!ShowsBoxFor(exitCode) || length_ == 0) return;
  // Without a desktop to show it on, no box is asked for: SDL would start
  // its helper program, which prepares a cache in the user's home, and the
  // viewer writes nothing to disk.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) return;
  char words[4 * kKept + 1];
  Words(words, sizeof words);
  // The box is SDL's, loaded only now: a run that shows none does without
  // it. Without SDL, without a display, or without the core X fonts the box
  // draws with, no box comes; the words stand on standard error all the
  // same. The box stands on its own, over the graphics window if that is
  // still up.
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
