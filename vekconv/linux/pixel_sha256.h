// The SHA-256 of a picture's pixels, by nettle's.
#pragma once

#include <nettle/sha2.h>

#include "vekconv/core/pixel_digest.h"

namespace vekconv {

class Sha256Digest final : public PixelDigest {
 public:
  Sha256Digest() { sha256_init(&context_); }
  void Add(const std::uint8_t* bytes, std::size_t count) override { sha256_update(&context_, count, bytes); }
  std::string Finish() override;

 private:
  sha256_ctx context_;
};

}  // namespace vekconv
