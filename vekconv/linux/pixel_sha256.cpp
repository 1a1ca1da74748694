#include "vekconv/linux/pixel_sha256.h"

namespace vekconv {

std::string Sha256Digest::Finish() {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  // nettle starts the context afresh.
  sha256_digest(&context_, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

}  // namespace vekconv
