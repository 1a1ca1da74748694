/*
 * Keeps the graphics screen as an array of colour indices and tells a presenter when to show it.
 * InitGraph takes a mode from the mode table, sets the limits and colour rule that the drawing
 * calls use, blanks the array and opens the window. PutPixel and OutTextXY then clip, map the
 * colour and write through SetPixel, and they end the process if graphics is off. Failures are
 * held in errorCode_ until GraphResult fetches and clears them.
 */
#include "platform/screen/screen.h"

#include <cstdlib>
#include <cstring>

#include "platform/screen/font8x8.h"

namespace vekshow {

namespace {

inline constexpr std::int16_t grFileNotFound = -3;
inline constexpr std::int16_t grInvalidMode = -10;

// Plotted pixels between two calls of the presenter's FrameChanged, so a
// picture shows while it is drawn without a call for every pixel.
constexpr std::uint32_t kPixelsPerRefresh = 4096;

// The image made in egavga_driver.cpp: signature, version 1.x, the driver
// name with its length, and a checksum byte over everything before it.
constexpr unsigned char kDriverSignature[] = {'V', 'E', 'K', 'D', 'R', 'V', 13, 10};
constexpr unsigned char kDriverVersion = 1;
constexpr unsigned char kDriverName[] = {'E', 'G', 'A', 'V', 'G', 'A'};

bool DriverImageIsValid(const DriverImage& image) {
  // 8 signature bytes, 2 version, 1 length, 6 name and 1 checksum make 18. Testing the size first
  // keeps every index below inside the image.
  constexpr std::size_t kSize = sizeof kDriverSignature + 2 + 1 + sizeof kDriverName + 1;
  if (image.bytes == nullptr || image.size != kSize) return false;
  const unsigned char* b = image.bytes;
  std::size_t at = 0;
  for (unsigned char expected : kDriverSignature)
    if (b[at++] != expected) return false;
  if (b[at] != kDriverVersion) return false;
  // Steps over both version bytes; the minor one is not compared, so any 1.x passes.
  at += 2;
  if (b[at++] != sizeof kDriverName) return false;
  for (unsigned char expected : kDriverName)
    if (b[at++] != expected) return false;
  // Here at is 17: the sum covers bytes 0 to 16 and is compared with byte 17.
  unsigned sum = 0;
  for (std::size_t i = 0; i < at; ++i) sum += b[i];
  return b[at] == sum % 256;
}

}  // namespace

Screen::Screen(Presenter& presenter, Console& console, ProcessEnd& end)
    : presenter_(presenter), console_(console), end_(end) {
  frame_.width = kScreenWidth;
  frame_.height = maxY_ + 1;
  frame_.pixels = pixels_;
}

void Screen::DetectGraph(std::int16_t& driver, std::int16_t& mode) {
  std::int16_t adapter = presenter_.DetectAdapter();
  const ScreenMode* found = FindScreenMode(adapter);
  driver = adapter;
  mode = found != nullptr ? found->mode : std::int16_t{0};
  // An adapter that is merely absent from the mode table gets mode 0 and sets no error here.
  if (adapter == grNotDetected) errorCode_ = grNotDetected;
}

std::int16_t Screen::RegisterBGIdriver(const DriverImage& image) {
  // No driver is swapped under a running screen.
  if (graphicsOn_)
    errorCode_ = grError;
  else if (!DriverImageIsValid(image))
    errorCode_ = grInvalidDriver;
  else
    return 0;
  // The code is returned and also kept for GraphResult. A successful registration leaves an
  // earlier error standing.
  return errorCode_;
}

// The caller learns of the refusal twice: its driver variable is overwritten with the code, and
// GraphResult gives the same one.
void Screen::RefuseInit(std::int16_t& driver, std::int16_t code) {
  errorCode_ = code;
  driver = code;
}

void Screen::InitGraph(std::int16_t& driver, std::int16_t& mode, const BoundedText&) {
  // The driver is linked in and no font file is used, so the path is never
  // looked at.
  if (driver == 0) {
    DetectGraph(driver, mode);
    if (driver == grNotDetected) return RefuseInit(driver, grNotDetected);
  }
  const ScreenMode* info = FindScreenMode(driver);
  if (info == nullptr) return RefuseInit(driver, grFileNotFound);
  // Each adapter has exactly one mode, so driver 9 is accepted only with mode 2. Up to here a
  // refused request leaves a running screen as it was.
  if (mode != info->mode) return RefuseInit(driver, grInvalidMode);

  if (graphicsOn_) {
    presenter_.CloseWindow();
    graphicsOn_ = false;
  }
  clampsColours_ = info->clampsColours;
  topColour_ = info->topColour;
  maxY_ = static_cast<std::int16_t>(info->height - 1);
  drawColour_ = info->topColour;
  // Clears the whole array, also the rows below a mode that is less than full height.
  std::memset(pixels_, 0, sizeof pixels_);
  frame_.width = kScreenWidth;
  frame_.height = maxY_ + 1;
  frame_.pixels = pixels_;
  // Blanking bypasses SetPixel, so the change is counted here for the presenter to notice.
  ++frame_.changes;
  sinceRefresh_ = 0;

  // The frame has to be complete before this call. If no window opens, graphics stays off, though
  // the limits and colours are already the new mode's.
  if (!presenter_.OpenWindow(frame_)) return RefuseInit(driver, grNoLoadMem);
  graphicsOn_ = true;
  errorCode_ = grOk;
}

void Screen::CloseGraph() {
  if (!graphicsOn_) {
    errorCode_ = grNoInitGraph;
    return;
  }
  presenter_.CloseWindow();
  console_.ClearScreen();
  graphicsOn_ = false;
}

// With clamping and a top colour of 3, colour 7 shows as 3; without clamping, 17 wraps to 1.
std::uint8_t Screen::ShownColour(std::uint16_t colour) const {
  if (clampsColours_) return static_cast<std::uint8_t>(colour > topColour_ ? topColour_ : colour);
  return static_cast<std::uint8_t>(colour & 15);
}

// Does no clipping, so callers must pass a point on the screen. Rows are 640 bytes apart in every
// mode: (5, 2) is index 1285.
void Screen::SetPixel(int x, int y, std::uint8_t colour) {
  std::uint8_t& pixel = pixels_[y * kScreenWidth + x];
  if (pixel != colour) {
    pixel = colour;
    ++frame_.changes;
  }
}

void Screen::PutPixel(std::int16_t x, std::int16_t y, std::uint16_t colour) {
  if (!graphicsOn_) FailNotInitialized();
  if (x < 0 || y < 0 || x > maxX_ || y > maxY_) return;
  SetPixel(x, y, ShownColour(colour));
  // Counts plotted pixels even if their colour was already there; clipped ones have returned
  // before this.
  if (++sinceRefresh_ >= kPixelsPerRefresh) {
    sinceRefresh_ = 0;
    presenter_.FrameChanged();
  }
}

void Screen::OutTextXY(std::int16_t x, std::int16_t y, const BoundedText& text) {
  if (!graphicsOn_) FailNotInitialized();
  // A text starting left of the screen is left out whole.
  if (x < 0 || y < 0 || y + 7 > maxY_) return;
  std::uint8_t colour = ShownColour(drawColour_);
  bool drawn = false;
  for (int i = 0; i < text.length; ++i) {
    int left = x + 8 * i;
    // From x = 600 five characters fit, the last covering columns 632 to 639.
    if (left + 7 > maxX_) break;  // this cell and all after it stick out
    const unsigned char* glyph = kFont8x8[text.chars[i]];
    // Only set bits are drawn, so the background shows through between the strokes.
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col)
        if (glyph[row] & (0x80 >> col)) SetPixel(left + col, y + row, colour);
    drawn = true;
  }
  if (drawn) {
    // Text is offered to the presenter at once, and the count for pixels starts afresh.
    sinceRefresh_ = 0;
    presenter_.FrameChanged();
  }
}

std::int16_t Screen::GetMaxX() { return maxX_; }

std::int16_t Screen::GetMaxY() { return maxY_; }

// Reading the code resets it, so a second call gives grOk unless something failed in between.
std::int16_t Screen::GraphResult() {
  std::int16_t code = errorCode_;
  errorCode_ = grOk;
  return code;
}

void Screen::GraphErrorMsg(std::int16_t code, BoundedText& message) {
  // We never load a driver or font file, so the file names that some texts
  // carry in brackets are always empty.
  const char* text = nullptr;
  bool fileName = false;
  // clang-format off
  switch (code) {
    case 0: text = "No error"; break;
    case -1: text = "(BGI) graphics not installed"; break;
    case -2: text = "Graphics hardware not detected"; break;
    case -3: text = "Device driver file not found ("; fileName = true; break;
    case -4: text = "Invalid device driver file ("; fileName = true; break;
    case -5: text = "Not enough memory to load driver"; break;
    case -6: text = "Out of memory in scan fill"; break;
    case -7: text = "Out of memory in flood fill"; break;
    case -8: text = "Font file not found ("; fileName = true; break;
    case -9: text = "Not enough memory to load font"; break;
    case -10: text = "Invalid graphics mode for selected driver"; break;
    case -11: text = "Graphics error"; break;
    case -12: text = "Graphics I/O error"; break;
    case -13: text = "Invalid font file ("; fileName = true; break;
    case -14: text = "Invalid font number"; break;
    case -18: text = "Invalid version"; break;
    default: break;
  }
  // clang-format on
  ClearText(message);
  // Codes without a text of their own are shown by number: -15 gives "Graphics error (-15)".
  if (text == nullptr) {
    AppendLiteral(message, "Graphics error (");
    AppendDecimal(message, code);
    AppendChar(message, ')');
    return;
  }
  AppendLiteral(message, text);
  if (fileName) AppendChar(message, ')');
}

// False while graphics is off, so a caller does not skip the row and PutPixel still gets to report
// the missing InitGraph.
bool Screen::RowIsClipped(std::int16_t y) { return graphicsOn_ && (y < 0 || y > maxY_); }

void Screen::FailNotInitialized() {
  console_.WriteLiteral("BGI Error: Graphics not initialized (use InitGraph)");
  console_.WriteLineEnd();
  end_.EndProcess(1);
  std::abort();  // the call through the interface loses its noreturn
}

}  // namespace vekshow
