/*
 * Formats a failed file operation as one line of text in a local buffer, writes it to standard
 * output, then ends the run with the error number.
 */
#include "picture/io_check.h"

namespace vekshow {

namespace {

// Fills from the right, so short values get leading zeros and digits beyond `count` drop out.
void PutDigits(char*& out, std::uint32_t value, int count, int base) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = count - 1; i >= 0; --i) {
    out[i] = kDigits[value % static_cast<std::uint32_t>(base)];
    value /= static_cast<std::uint32_t>(base);
  }
  out += count;
}

}  // namespace

void ReportIoError(Viewer& viewer, IoError error, IoSite site) {
  // A report always takes 33 characters, the first 14 being this prefix.
  char report[48] = "Runtime error ";
  char* out = report + 14;
  PutDigits(out, error % 1000u, 3, 10);
  for (const char* s = " at "; *s != 0; ++s) *out++ = *s;
  // High half, then low: 0x0002'000A prints as 0002:000A.
  auto location = static_cast<std::uint32_t>(site);
  PutDigits(out, location >> 16, 4, 16);
  *out++ = ':';
  PutDigits(out, location & 0xFFFFu, 4, 16);
  *out++ = '.';
  *out++ = '\r';
  *out++ = '\n';
  viewer.platform.standardOutput.WriteBytes(report, static_cast<std::size_t>(out - report));
  viewer.platform.end.End(static_cast<std::uint8_t>(error));
}

}  // namespace vekshow
