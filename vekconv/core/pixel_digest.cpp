#include "vekconv/core/pixel_digest.h"

#include <memory>

#include "picture/level_rows.h"
#include "platform/files/buffered_files.h"

namespace vekconv {

namespace {

class DigestSink final : public vekshow::LevelRowSink {
 public:
  explicit DigestSink(PixelDigest& digest) : digest_(digest) {}

 private:
  void TakeLevels(const std::uint8_t* levels, std::uint64_t) override {
    digest_.Add(levels, static_cast<std::size_t>(vekshow::RowWidth(Format())));
  }

  PixelDigest& digest_;
};

}  // namespace

std::string HexOfDigest(const std::uint8_t* bytes, std::size_t count) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 15];
  }
  return hex;
}

vekshow::PictureOutcome DigestPicture(vekshow::FileSystem& files, PixelDigest& digest,
                                      const std::atomic<bool>& cancel) {
  DigestSink sink(digest);
  // Big (its buffers): on the heap, one for each job at a time.
  auto service = std::make_unique<vekshow::BufferedFileService>(files);
  const vekshow::BoundedText name = vekshow::MakeText("VEK");
  vekshow::PictureReader reader(*service, name, sink);
  reader.cancel = &cancel;
  vekshow::PictureOutcome outcome = vekshow::ReadPicture(reader);
  // A refused picture is left open by the reader, as the viewer ends there.
  service->CloseText();
  service->CloseBytes();
  return outcome;
}

}  // namespace vekconv
