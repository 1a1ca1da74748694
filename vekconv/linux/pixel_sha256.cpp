#include "vekconv/linux/pixel_sha256.h"

namespace vekconv {

std::string Sha256Digest::Finish() {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  // nettle starts the context afresh.
  sha256_digest(&context_, sizeof digest, digest);
  return HexOfDigest(digest, sizeof digest);
}

}  // namespace vekconv
