#include "web/browser/browser_page.h"

#include <emscripten.h>

// clang-format off
EM_JS(void, vekshow_page_show, (const std::uint8_t* rgba, int width, int height), {
  Module.page.show(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(void, vekshow_page_hide, (), { Module.page.hide(); });
EM_JS(void, vekshow_page_text, (int kind, const char32_t* text, int count), {
  let s = "";
  for (let i = 0; i < count; ++i) s += String.fromCodePoint(HEAPU32[(text >> 2) + i]);
  Module.page.text(kind, s);
});
EM_JS(int, vekshow_page_take_event, (char* place, char* keyName, int room, std::uint32_t* numbers), {
  const event = Module.page.takeEvent();
  if (!event) return 0;
  stringToUTF8(event.place || "", place, room);
  stringToUTF8(event.keyName || "", keyName, room);
  HEAPU32[numbers >> 2] = event.typed || 0;
  HEAPU32[(numbers >> 2) + 1] = event.modifiers || 0;
  HEAPU32[(numbers >> 2) + 2] = event.tap ? 1 : 0;
  return 1;
});
EM_ASYNC_JS(void, vekshow_page_await_event, (), { await Module.page.awaitEvent(); });
EM_JS(double, vekshow_page_file_size, (int file), { return Module.page.fileSize(file); });
// The page copies the bytes at once, or (a big file in the screen's run)
// promises them: the run then waits for the page (Asyncify) while the file
// is read a slice at a time, and the page goes on. A promise of null gives
// up the read. On the way back in (Asyncify's rewind) the page is not asked
// again.
EM_JS(int, vekshow_page_copy_at, (int file, double offset, std::uint8_t* buffer, int count), {
  if (Asyncify.state === Asyncify.State.Normal) {
    const copied = Module.page.copyAt(file, offset, HEAPU8.subarray(buffer, buffer + count));
    if (typeof copied === "number") return copied;
    Module.page.promised = copied;
  }
  return Asyncify.handleSleep((wakeUp) => {
    Module.page.promised.then((bytes) => {
      if (bytes === null) return wakeUp(-2);
      HEAPU8.set(bytes, buffer);
      wakeUp(bytes.length);
    });
  });
});
// clang-format on

namespace vekshow {

namespace {

// What a text is to the page.
enum TextKind { kConsole = 0, kClear = 1, kOutput = 2, kScreenName = 3 };

void SendText(TextKind kind, const std::u32string& text) {
  vekshow_page_text(kind, text.data(), static_cast<int>(text.size()));
}

}  // namespace

void BrowserScreen::Show(const std::uint8_t* rgba, int width, int height) { vekshow_page_show(rgba, width, height); }

void BrowserScreen::Hide() { vekshow_page_hide(); }

void BrowserScreen::Name(const std::u32string& name) { SendText(kScreenName, name); }

void BrowserText::Write(const std::u32string& text) { SendText(kConsole, text); }

void BrowserText::Clear() { SendText(kClear, U""); }

void BrowserText::WriteOutput(const std::u32string& text) { SendText(kOutput, text); }

bool BrowserInput::TakeEvent(PageKeyEvent& event) {
  char place[64];
  char keyName[64];
  std::uint32_t numbers[3] = {};
  if (vekshow_page_take_event(place, keyName, static_cast<int>(sizeof place), numbers) == 0) return false;
  event.place = place;
  event.keyName = keyName;
  event.typed = numbers[0];
  event.modifiers = numbers[1];
  event.tap = numbers[2] != 0;
  return true;
}

void BrowserInput::AwaitEvent() { vekshow_page_await_event(); }

std::uint64_t BrowserBytes::Size() { return static_cast<std::uint64_t>(vekshow_page_file_size(file_)); }

std::size_t BrowserBytes::CopyAt(std::uint64_t offset, void* buffer, std::size_t count) {
  constexpr int kGivenUp = -2;
  int got = vekshow_page_copy_at(file_, static_cast<double>(offset), static_cast<std::uint8_t*>(buffer),
                                 static_cast<int>(count));
  if (got == kGivenUp) throw ReadCancelled{};
  return got < 0 ? 0 : static_cast<std::size_t>(got);
}

}  // namespace vekshow
