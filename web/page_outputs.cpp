#include "web/page_outputs.h"

#include <atomic>

#include "vekconv/core/byte_sink.h"
#include "vekconv/core/image_rows.h"

namespace vekshow {

namespace {

// The one handed-in file, whatever name the reader asks for.
class OneFileSystem final : public FileSystem {
 public:
  explicit OneFileSystem(HandedBytes& file) {
    files_.Hand(U"P", file);
    files_.UseSpelling({});
  }
  IoError Open(const BoundedText&, int& handle) override { return files_.Open(MakeText("P"), handle); }
  IoError Read(int handle, void* buffer, std::size_t count, std::size_t& got) override {
    return files_.Read(handle, buffer, count, got);
  }
  IoError Size(int handle, std::uint64_t& size) override { return files_.Size(handle, size); }
  IoError Seek(int handle, std::uint64_t offset) override { return files_.Seek(handle, offset); }
  IoError Close(int handle) override { return files_.Close(handle); }
  bool Stamp(int handle, FileStamp& stamp) override { return files_.Stamp(handle, stamp); }

 private:
  HandedFileSystem files_;
};

class PackingConsumer final : public vekconv::RowConsumer {
 public:
  explicit PackingConsumer(PackedImage& image) : image_(image) {}

  bool Begin(const vekconv::RowShape& shape) override {
    image_.width = shape.width;
    image_.height = shape.height;
    image_.palette = shape.pixels == vekconv::Pixels::kPalette;
    image_.depth = shape.pixels == vekconv::Pixels::kLevels ? 2 : image_.palette ? 4 : 8;
    image_.colourCount = image_.palette ? std::min(shape.colours, 16) : 0;
    for (int i = 0; i < image_.colourCount; ++i) image_.colours[i] = shape.palette[i];
    rowBytes_ = (static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(image_.depth) + 7) / 8;
    image_.bytes.clear();
    image_.bytes.reserve(rowBytes_ * shape.height);
    return true;
  }
  bool Row(const std::uint8_t* pixels) override {
    const std::size_t at = image_.bytes.size();
    image_.bytes.resize(at + rowBytes_, 0);
    std::uint8_t* out = image_.bytes.data() + at;
    const int depth = image_.depth;
    const int perByte = 8 / depth;
    for (std::uint32_t x = 0; x < image_.width; ++x) {
      const int shift = 8 - depth * (1 + static_cast<int>(x % static_cast<std::uint32_t>(perByte)));
      out[x / static_cast<std::uint32_t>(perByte)] |= static_cast<std::uint8_t>(pixels[x] << shift);
    }
    return true;
  }
  bool End() override { return true; }
  std::string Failure() const override { return {}; }

 private:
  PackedImage& image_;
  std::size_t rowBytes_ = 0;
};

}  // namespace

bool MakePageOutput(HandedBytes& file, const std::u32string& name, vekconv::Target target,
                    const vekconv::Options& options, PackedImage& image, std::string& failure) {
  // The caption's name as the viewer holds it: the argument in code page
  // 437.
  BoundedText argument;
  GivenCharacters spelling;
  TakeGivenName(name, argument, spelling);
  OneFileSystem files(file);
  PackingConsumer out(image);
  const std::atomic<bool> never{false};
  vekconv::Outcome outcome = vekconv::MakePictureRows(
      files, std::string(reinterpret_cast<const char*>(argument.chars), argument.length), target, options, out, never);
  failure = outcome.reason;
  return outcome.ok;
}

bool MakeVekFromRgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                     const vekconv::Options& options, std::string& vek, std::string& failure) {
  vekconv::RgbaRows rows(rgba, width, height);
  vekconv::MemorySink sink;
  const std::atomic<bool> never{false};
  vekconv::Outcome outcome = vekconv::EncodeImage(rows, sink, options, never);
  failure = outcome.reason;
  vek = std::move(sink.bytes);
  return outcome.ok;
}

}  // namespace vekshow
