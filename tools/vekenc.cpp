// vekenc: turns an 8-bit grey PGM picture (binary P5 or ASCII P2) into a
// VEK picture file.
//
//   vekenc [options] INPUT.pgm [OUTPUT.vek]
//
// INPUT or OUTPUT "-" (or OUTPUT left out) means standard input or output.
// Grey values are quantised to the four levels of the screen (black, dark
// grey, light grey, white); each row is padded with black to 56 * format
// pixels and written as 16 * format characters, two characters per seven
// pixels.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vekshow {
namespace {

// Turns a PGM picture into VEK text in one pass through memory: ParseOptions reads the command
// line, ReadAll and ReadPgm fetch and check the picture, EncodePicture builds the whole file as a
// string, and WriteAll puts it out. Failures travel as exceptions to RunEncoder, which makes the
// exit code: 2 with the usage text for a wrong command line, 1 for other errors, 0 for success.
// The output is opened only after encoding has succeeded, so a bad picture does not destroy an
// existing file.
constexpr int kMaxFormat = 5;
constexpr int kPixelsPerFormat = 56;
// Seven pixels of two bits make 14 bits, which two characters carry with seven bits each.
constexpr int kPixelsPerPair = 7;
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kDefaultLeading = "VEK picture written by vekenc";

const char* const kUsage =
    "usage: vekenc [options] INPUT.pgm [OUTPUT.vek]\n"
    "  -f, --format N   format 1 to 5 (picture width 56*N); default: the\n"
    "                   smallest format the picture's width fits\n"
    "  --crop           cut a picture wider than the format instead of failing\n"
    "  --unbroken       format 5 only: rows back to back, no line breaks\n"
    "  --leading TEXT   the line before the marker line (default: a comment)\n"
    "  --no-eop         leave out the terminator line\n"
    "INPUT or OUTPUT '-' means standard input or output.\n";

struct Options {
  // Empty means that ChooseFormat picks one, which differs from any format the user could give.
  std::optional<int> format;
  bool crop = false;
  bool unbroken = false;
  bool eop = true;
  std::string leading = kDefaultLeading;
  std::string input;
  std::string output = "-";
};

// After ReadPgm, `values` holds width * height entries, each from 0 to maxValue. EncodeRow relies
// on both.
struct GreyPicture {
  int width = 0;
  int height = 0;
  int maxValue = 255;
  std::vector<int> values;  // row by row
};

// A type of its own, so that RunEncoder can tell a wrong command line from a failure in the work.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int ParseFormatOption(const std::string& text) {
  // Exactly one character is allowed, so "05" and "3x" are refused and the digit can be converted
  // by a subtraction.
  if (text.size() != 1 || text[0] < '1' || text[0] > '0' + kMaxFormat) {
    throw UsageError("format must be 1 to 5, not '" + text + "'");
  }
  return text[0] - '0';
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves `i` on to the value, so the loop does not read it again as an argument. A value may
    // begin with a dash: "--leading -x" sets "-x".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-f" || arg == "--format") {
      options.format = ParseFormatOption(value());
    } else if (arg.rfind("--format=", 0) == 0) {
      // 9 is the length of "--format=". The 10 further down is that of "--leading=".
      options.format = ParseFormatOption(arg.substr(9));
    } else if (arg == "--crop") {
      options.crop = true;
    } else if (arg == "--unbroken") {
      options.unbroken = true;
    } else if (arg == "--leading") {
      options.leading = value();
    } else if (arg.rfind("--leading=", 0) == 0) {
      options.leading = arg.substr(10);
    } else if (arg == "--no-eop") {
      options.eop = false;
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      // Leaves at once, so arguments after the help option are not checked.
      std::exit(0);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is one character long, does not come here and counts as a file name.
      throw UsageError("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty() || positional.size() > 2) throw UsageError("give one input and at most one output");
  options.input = positional[0];
  if (positional.size() == 2) options.output = positional[1];

  // The leading line must stay one line and must not pass for the marker.
  for (unsigned char c : options.leading) {
    if (c == '\r' || c == '\n' || c == 26) throw UsageError("the leading line must not hold CR, LF or Ctrl-Z");
  }
  if (options.leading == "//vkpic") throw UsageError("the leading line must not be the marker line");
  // Without a given format there is nothing to contradict; ChooseFormat then takes 5.
  if (options.unbroken && options.format && *options.format != kMaxFormat) {
    throw UsageError("--unbroken needs format 5");
  }
  return options;
}

// Skips white space and '#' comments between the header fields.
void SkipSeparators(std::istream& in) {
  for (;;) {
    // Only peeks, so the character that ends the skipping is left for the caller to read. The end
    // of the input ends the loop too.
    int c = in.peek();
    if (c == '#') {
      std::string comment;
      std::getline(in, comment);
    } else if (c != EOF && std::isspace(c)) {
      in.get();
    } else {
      return;
    }
  }
}

// Reads the header fields and also the pixels of an ASCII picture, so comments may stand between
// those as well. The character after the last digit stays unread, which ReadPgm needs for its
// check of the white space before binary pixels.
int ReadHeaderNumber(std::istream& in, const char* what) {
  SkipSeparators(in);
  long long value = 0;
  int digits = 0;
  while (std::isdigit(in.peek())) {
    value = value * 10 + (in.get() - '0');
    // Tested after each digit, so the value cannot overflow however long the number is, and the
    // result fits an int.
    if (value > 1'000'000) throw std::runtime_error(std::string("PGM ") + what + " too large");
    ++digits;
  }
  // Reached at the end of the input or at a character such as a minus sign, which is neither a
  // digit nor a separator.
  if (digits == 0) throw std::runtime_error(std::string("PGM ") + what + " missing");
  return static_cast<int>(value);
}

GreyPicture ReadPgm(std::istream& in) {
  char magic[2] = {};
  in.read(magic, 2);
  if (!in || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '2')) {
    throw std::runtime_error("not a PGM picture (P5 or P2 expected)");
  }
  GreyPicture picture;
  picture.width = ReadHeaderNumber(in, "width");
  picture.height = ReadHeaderNumber(in, "height");
  picture.maxValue = ReadHeaderNumber(in, "maximum value");
  if (picture.width < 1 || picture.height < 1) throw std::runtime_error("PGM picture is empty");
  if (picture.maxValue < 1 || picture.maxValue > 255) throw std::runtime_error("only 8-bit PGM pictures are supported");
  // Multiplied as std::size_t, because two sides of up to 1,000,000 give a product far beyond an
  // int.
  std::size_t count = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  picture.values.resize(count);
  if (magic[1] == '5') {
    // One white space character separates the header from the pixels.
    if (!std::isspace(in.get())) throw std::runtime_error("PGM header not ended by white space");
    std::vector<char> bytes(count);
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    if (static_cast<std::size_t>(in.gcount()) != count) throw std::runtime_error("PGM pixel data cut short");
    // Goes through unsigned char, because a plain char may be signed and would make -56 of the
    // grey value 200.
    for (std::size_t i = 0; i < count; ++i) picture.values[i] = static_cast<unsigned char>(bytes[i]);
  } else {
    for (std::size_t i = 0; i < count; ++i) picture.values[i] = ReadHeaderNumber(in, "pixel value");
  }
  // A value above the maximum could quantise to more than 3 and spill into the bits of the next
  // pixel in EncodeRow.
  for (int v : picture.values) {
    if (v > picture.maxValue) throw std::runtime_error("PGM pixel value above the maximum value");
  }
  return picture;
}

// Grey 0..max to the screen's levels 0..3, to the nearest level.
int QuantiseGrey(int value, int maxValue) { return (value * 6 + maxValue) / (2 * maxValue); }

// Bit 7 is ignored by the reader; setting it keeps control characters
// (CR, LF, Ctrl-Z among them) and DEL out of the row texts.
unsigned char RowChar(int low7) {
  auto c = static_cast<unsigned char>(low7 & 0x7F);
  // Code 10 becomes 138 and 0 becomes 128, while 65 stays as it is. The low seven bits, which
  // carry the pixels, do not change.
  if (c < 32 || c == 127) c = static_cast<unsigned char>(c | 0x80);
  return c;
}

std::string EncodeRow(const GreyPicture& picture, int row, int format) {
  // The width of the format, not of the picture: columns the picture lacks keep level 0, and
  // columns beyond the format are not visited, which is how a wide picture is cut.
  int width = kPixelsPerFormat * format;
  std::string text;
  text.reserve(16 * static_cast<std::size_t>(format));
  for (int x0 = 0; x0 < width; x0 += kPixelsPerPair) {
    int value = 0;
    for (int k = 0; k < kPixelsPerPair; ++k) {
      int x = x0 + k;
      int level = 0;
      if (x < picture.width) {
        std::size_t at =
            static_cast<std::size_t>(row) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x);
        // With a maximum of 255, greys up to 42 give 0, 43 to 127 give 1, 128 to 212 give 2, and
        // the rest 3.
        level = QuantiseGrey(picture.values[at], picture.maxValue);
      }
      // The leftmost pixel takes the lowest two bits. Levels 1, 2, 3 and four zeros give 1 + 8 +
      // 48 = 57, written as the characters 57 and 128. The fourth pixel is split, with its low bit
      // in the first character and its high bit in the second.
      value |= level << (2 * k);
    }
    text.push_back(static_cast<char>(RowChar(value)));
    text.push_back(static_cast<char>(RowChar(value >> 7)));
  }
  return text;
}

int ChooseFormat(const Options& options, const GreyPicture& picture) {
  if (options.unbroken && !options.format) return kMaxFormat;
  int format = 0;
  if (options.format) {
    format = *options.format;
  } else {
    // Rounds up: 56 pixels need format 1, 57 need format 2.
    format = (picture.width + kPixelsPerFormat - 1) / kPixelsPerFormat;
    // A width of 300 would give format 6. Held at 5, it meets the width check below, which asks
    // for --crop.
    if (format > kMaxFormat) format = kMaxFormat;
  }
  if (picture.width > kPixelsPerFormat * format && !options.crop) {
    throw std::runtime_error("picture is " + std::to_string(picture.width) + " pixels wide, format " +
                             std::to_string(format) + " holds " + std::to_string(kPixelsPerFormat * format) +
                             " (use --crop to cut it)");
  }
  return format;
}

std::string EncodePicture(const Options& options, const GreyPicture& picture) {
  int format = ChooseFormat(options, picture);
  std::string file;
  file += options.leading + kLineEnd;
  file += std::string("//vkpic") + kLineEnd;
  file += "SOP" + std::to_string(format) + kLineEnd;
  for (int y = 0; y < picture.height; ++y) {
    file += EncodeRow(picture, y, format);
    if (!options.unbroken) file += kLineEnd;
  }
  if (options.eop) {
    // Unbroken rows leave their line open, so this break puts the terminator on a line of its own.
    if (options.unbroken) file += kLineEnd;
    file += std::string("eop") + kLineEnd;
  }
  return file;
}

std::string ReadAll(const std::string& name) {
  if (name == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& name, const std::string& bytes) {
  if (name == "-") {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) throw std::runtime_error("cannot write standard output");
    return;
  }
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the test, since buffered bytes may be written only now. The test also catches a
  // file that could not be opened.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + name);
}

int RunEncoder(int argc, char** argv) {
  // UsageError is itself a std::exception, so its handler must stay first, or wrong options would
  // end with 1 and no usage text.
  try {
    Options options = ParseOptions(argc, argv);
    std::istringstream in(ReadAll(options.input));
    GreyPicture picture = ReadPgm(in);
    // The input has been read and closed by now, so input and output may be the same file.
    WriteAll(options.output, EncodePicture(options, picture));
    return 0;
  } catch (const UsageError& e) {
    std::cerr << "vekenc: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "vekenc: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace
}  // namespace vekshow

int main(int argc, char** argv) { return vekshow::RunEncoder(argc, argv); }
