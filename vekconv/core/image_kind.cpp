#include "vekconv/core/image_kind.h"

#include <cstring>

#include "vekconv/core/outputs.h"

namespace vekconv {

namespace {

constexpr std::uint8_t kPngSignature[kImageSignatureSize] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool Holds(const std::uint8_t* head, std::size_t size, std::size_t from, std::size_t to, const char* text) {
  const std::size_t length = std::strlen(text);
  for (std::size_t at = from; at <= to && at + length <= size; ++at) {
    if (std::memcmp(head + at, text, length) == 0) return true;
  }
  return false;
}

}  // namespace

ImageType DetectImage(const std::uint8_t* head, std::size_t size) {
  if (size >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0) {
    return ImageType::kPng;
  }
  if (size >= 3 && head[0] == 'P' && (head[1] == '2' || head[1] == '3' || head[1] == '5' || head[1] == '6') &&
      IsPnmSpace(head[2])) {
    return ImageType::kPnm;
  }
  return ImageType::kNone;
}

bool HasImageExtension(std::string_view name) {
  for (std::string_view extension : kImageExtensions) {
    if (HasExtension(name, extension)) return true;
  }
  return false;
}

std::string LooksLike(const std::uint8_t* head, std::size_t size) {
  switch (DetectImage(head, size)) {
    case ImageType::kPng: return "is a PNG image";
    case ImageType::kPnm: return head[1] == '2' || head[1] == '5' ? "is a PGM image" : "is a PPM image";
    case ImageType::kNone: break;
  }
  // The signature's letters near the start, or the header chunk IHDR near
  // where the signature ends (bytes of it changed, added or lost on the
  // way, as a transfer in text mode leaves them): a PNG whose signature was
  // damaged.
  if (Holds(head, size, 0, 2, "PNG") || Holds(head, size, 0, 20, "IHDR")) {
    return "starts like a PNG image with a damaged signature";
  }
  return {};
}

std::string NotAVekFile(const std::uint8_t* head, std::size_t size) {
  std::string looks = LooksLike(head, size);
  return looks.empty() ? "not a VEK file" : "not a VEK file: it " + looks;
}

}  // namespace vekconv
