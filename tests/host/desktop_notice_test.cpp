// The last words of a run with no terminal, as a message box shows them.
#include "host/desktop_notice.h"

#include <gtest/gtest.h>

#include <string>

namespace vekshow {
namespace {

// The room includes the closing NUL. Returning through c_str() cuts the string at that NUL, so the
// unused rest of the buffer does not count in size().
std::string WordsOf(const DesktopNotice& notice, std::size_t room = 4096) {
  std::string out(room, '\0');
  notice.Words(out.data(), room);
  return out.c_str();
}

void Note(DesktopNotice& notice, const std::string& text) {
  notice.Note(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

TEST(DesktopNotice, KeepsWhatStandsOnTheScreenSinceItWasCleared) {
  DesktopNotice notice;
  Note(notice, "Name des Bildes:");
  notice.Clear();
  Note(notice, "BILD.VEK ist kein g\x81ltiges VEK-File !\r\n");
  // The line break behind the last line is dropped and byte 0x81 becomes the two UTF-8 bytes of ü.
  // The next check shows that a break between two lines stays, as a bare LF.
  EXPECT_EQ(WordsOf(notice), "BILD.VEK ist kein g\xC3\xBCltiges VEK-File !");
  Note(notice, "Runtime error 005 at 0002:000A.\r\n");
  EXPECT_EQ(WordsOf(notice), "BILD.VEK ist kein g\xC3\xBCltiges VEK-File !\nRuntime error 005 at 0002:000A.");
}

TEST(DesktopNotice, KeepsTheLastWordsOfALongText) {
  DesktopNotice notice;
  for (int i = 0; i < 500; ++i) Note(notice, "xxxxxxxxxx");
  Note(notice, "\r\nDieses Programm ben\x94tigt EGA/VGA-Grafik !\r\n-2\r\n");
  // The room is far larger than the 5000 x and the message, so it is not what shortens the text
  // here.
  std::string words = WordsOf(notice, 20000);
  // The ending is 46 bytes long, counting ö as two and each line break as one.
  EXPECT_EQ(words.substr(words.size() - 46), "\nDieses Programm ben\xC3\xB6tigt EGA/VGA-Grafik !\n-2");
  // Cut to the room given, at a whole character.
  EXPECT_LE(WordsOf(notice, 100).size(), 99u);
}

TEST(DesktopNotice, ABoxOnlyForARunThatFailed) {
  // Exit code 0 is a shown picture and 255 one the user stopped; neither calls for a box.
  EXPECT_FALSE(DesktopNotice::ShowsBoxFor(0));
  EXPECT_FALSE(DesktopNotice::ShowsBoxFor(255));
  for (int code : {1, 2, 3, 5, 13, 100}) EXPECT_TRUE(DesktopNotice::ShowsBoxFor(static_cast<std::uint8_t>(code)));
}

}  // namespace
}  // namespace vekshow
