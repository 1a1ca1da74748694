// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "picture/vek_format.h"

namespace vekshow {

void DecodePair(unsigned char first, unsigned char second, std::uint8_t levels[kPairPoints]) {
  unsigned value = (first & 0x7Fu) | ((second & 0x7Fu) << 7);
  for (int k = 0; k < kPairPoints; ++k) levels[k] = static_cast<std::uint8_t>((value >> (2 * k)) & 3u);
}

}  // namespace vekshow
