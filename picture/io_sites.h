// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// Where in the reader a file operation stands, for the fatal I/O error
// report "Runtime error NNN at SSSS:OOOO.": SSSS is the reader unit, OOOO
// the operation within it. The numbers are fixed here once and for all, so
// a report means the same thing in every build.
#pragma once

#include <cstdint>

namespace vekshow {

enum class IoSite : std::uint32_t {
  None = 0,

  // The text reader.
  HeaderOpen = 0x0002'0001,
  MarkerLineRead = 0x0002'0002,
  MarkerEndTest = 0x0002'0003,
  HeaderEndTest = 0x0002'0004,
  HeaderLineRead = 0x0002'0005,
  ProbeLineRead = 0x0002'0006,
  ProbeClose = 0x0002'0007,
  ReopenText = 0x0002'0008,
  HeaderReread = 0x0002'0009,
  RowLineRead = 0x0002'000A,
  RowEndTest = 0x0002'000B,
  TextClose = 0x0002'000C,

  // The byte reader of unbroken rows.
  UnbrokenTextClose = 0x0003'0001,
  ByteOpen = 0x0003'0002,
  HeaderSeek = 0x0003'0003,
  ChunkByteRead = 0x0003'0004,
  ChunkEndTest = 0x0003'0005,
  RowBytesEndTest = 0x0003'0006,
  ByteClose = 0x0003'0007,

  // The rows read again from the middle of the file.
  RowsTextOpen = 0x0004'0001,
  RowsByteOpen = 0x0004'0002,
};

// Unit 0001 is run control's own: the close of the existence test, before
// the reader opens the picture.
inline constexpr IoSite kExistenceCloseSite = static_cast<IoSite>(0x0001'0001);

inline constexpr std::uint16_t SiteUnit(IoSite site) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(site) >> 16);
}
inline constexpr std::uint16_t SiteOperation(IoSite site) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(site) & 0xFFFFu);
}

}  // namespace vekshow
