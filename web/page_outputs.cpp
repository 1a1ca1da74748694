/*
 * Packs the rows of a handed-in picture for a sink, and turns an image's samples into a VEK
 * picture, with vekconv's code converting both ways. Outputs are pushed: the consumer packs each
 * row into a reused buffer, hands the sink a stretch when it is full, and the remainder at the
 * end. Samples are pulled: each read asks the source for the next row, starting at row 0.
 */
#include "web/page_outputs.h"

#include <algorithm>
#include <atomic>

#include "vekconv/core/byte_sink.h"
#include "vekconv/core/image_rows.h"

namespace vekshow {

namespace {

// Packs the rows and hands them on a stretch at a time.
class PackingConsumer final : public vekconv::RowConsumer {
 public:
  explicit PackingConsumer(PackedRowSink& out) : out_(out) {}

  bool Begin(const vekconv::RowShape& shape) override {
    shape_.width = shape.width;
    shape_.height = shape.height;
    shape_.palette = shape.pixels == vekconv::Pixels::kPalette;
    shape_.depth = shape.pixels == vekconv::Pixels::kLevels ? 2 : shape_.palette ? 4 : 8;
    // An index has 4 bits, so at most 16 colours can be named and any beyond are dropped.
    shape_.colourCount = shape_.palette ? std::min(shape.colours, 16) : 0;
    for (int i = 0; i < shape_.colourCount; ++i) shape_.colours[i] = shape.palette[i];
    rowBytes_ = shape_.RowBytes();
    // At least one row a stretch, even when a single row is longer than kRowStretchBytes; the
    // inner 1 keeps an empty row from dividing by zero.
    stretchRows_ =
        static_cast<std::uint32_t>(std::max<std::size_t>(1, kRowStretchBytes / std::max<std::size_t>(1, rowBytes_)));
    stretch_.assign(rowBytes_ * stretchRows_, 0);
    return out_.Begin(shape_);
  }
  bool Row(const std::uint8_t* pixels) override {
    std::uint8_t* out = stretch_.data() + rowBytes_ * rows_;
    // The buffer may still hold an earlier stretch, and pixels are ORed in, so the row must be
    // cleared first.
    std::fill(out, out + rowBytes_, std::uint8_t{0});
    const int depth = shape_.depth;
    const auto perByte = static_cast<std::uint32_t>(8 / depth);
    for (std::uint32_t x = 0; x < shape_.width; ++x) {
      // The leftmost pixel takes the highest bits. At depth 2, pixel 5 goes to byte 1 with shift 8
      // - 2 * 2 = 4, so a level of 3 adds 0x30.
      const int shift = 8 - depth * (1 + static_cast<int>(x % perByte));
      out[x / perByte] |= static_cast<std::uint8_t>(pixels[x] << shift);
    }
    return ++rows_ < stretchRows_ || Flush();
  }
  bool End() override { return Flush(); }
  std::string Failure() const override { return stopped_ ? "stopped" : ""; }

 private:
  // Sends the rows gathered so far and starts the buffer again from its first row; with none
  // waiting, as when the last row just filled a stretch, the sink isn't called.
  bool Flush() {
    if (rows_ == 0) return true;
    const std::uint32_t count = rows_;
    rows_ = 0;
    stopped_ = !out_.Rows(stretch_.data(), rowBytes_ * count, count);
    return !stopped_;
  }

  PackedRowSink& out_;
  PackedShape shape_;
  std::size_t rowBytes_ = 0;
  std::uint32_t stretchRows_ = 1;
  std::uint32_t rows_ = 0;
  std::vector<std::uint8_t> stretch_;
  bool stopped_ = false;
};

class CollectingSink final : public PackedRowSink {
 public:
  explicit CollectingSink(PackedImage& image) : image_(image) {}
  bool Begin(const PackedShape& shape) override {
    static_cast<PackedShape&>(image_) = shape;
    image_.bytes.clear();
    image_.bytes.reserve(shape.RowBytes() * shape.height);
    return true;
  }
  bool Rows(const std::uint8_t* bytes, std::size_t length, std::uint32_t) override {
    // Copied, because the packer reuses its buffer for the next stretch.
    image_.bytes.insert(image_.bytes.end(), bytes, bytes + length);
    return true;
  }

 private:
  PackedImage& image_;
};

// The page's samples as vekconv's image rows.
class PageSampleRows final : public vekconv::ImageRows {
 public:
  PageSampleRows(const SampleShape& shape, SampleSource& source)
      : shape_(shape), source_(source), samples_(shape.RowBytes()) {}

  std::uint32_t Width() const override { return shape_.width; }
  std::uint32_t Height() const override { return shape_.height; }
  std::uint64_t MaxGrey() const override { return vekconv::WhiteOf(shape_.channels, shape_.depth == 16 ? 65535 : 255); }
  bool ReadRow(std::uint64_t* grey) override {
    if (!source_.CopyRow(next_, samples_.data())) {
      error_ = "the browser could not give row " + std::to_string(next_) + " of the image";
      return false;
    }
    // Moves on only after a row has arrived, so the error above names the row that failed.
    ++next_;
    vekconv::SamplesToGrey(samples_.data(), shape_.width, shape_.channels, shape_.depth == 16, grey);
    return true;
  }
  const std::string& Error() const override { return error_; }

 private:
  SampleShape shape_;
  SampleSource& source_;
  std::vector<std::uint8_t> samples_;
  std::uint32_t next_ = 0;
  std::string error_;
};

}  // namespace

bool MakePageOutput(HandedBytes& file, const std::u32string& name, vekconv::Target target,
                    const vekconv::Options& options, PackedRowSink& out, std::string& failure) {
  // The caption's name as the viewer holds it: the argument in code page
  // 437.
  BoundedText argument;
  GivenCharacters spelling;
  TakeGivenName(name, argument, spelling);
  OneHandedFile files(file);
  PackingConsumer packing(out);
  const std::atomic<bool> never{false};
  vekconv::Outcome outcome =
      vekconv::MakePictureRows(files, std::string(reinterpret_cast<const char*>(argument.chars), argument.length),
                               target, options, packing, never);
  failure = outcome.reason;
  return outcome.ok;
}

bool MakePageOutput(HandedBytes& file, const std::u32string& name, vekconv::Target target,
                    const vekconv::Options& options, PackedImage& image, std::string& failure) {
  CollectingSink collecting(image);
  return MakePageOutput(file, name, target, options, collecting, failure);
}

bool MakeVekFromSamples(const SampleShape& shape, SampleSource& source, const vekconv::Options& options,
                        std::string& vek, std::string& failure) {
  // SamplesToGrey is told only whether samples have 16 bits, so depths other than 8 and 16 must be
  // turned away before a row is read.
  if ((shape.depth != 8 && shape.depth != 16) || shape.channels < 1 || shape.channels > 4) {
    failure = "unexpected image layout";
    return false;
  }
  PageSampleRows rows(shape, source);
  vekconv::MemorySink sink;
  const std::atomic<bool> never{false};
  vekconv::Outcome outcome = vekconv::EncodeImage(rows, sink, options, never);
  failure = outcome.reason;
  // The bytes are moved out even when the conversion fails, so vek counts as a picture only when
  // the result is true.
  vek = std::move(sink.bytes);
  return outcome.ok;
}

}  // namespace vekshow
