#include "vekconv/core/vek_writer.h"

namespace vekconv {

namespace {
constexpr char kLineEnd[] = "\r\n";
}

void EncodeRow(const std::uint8_t* levels, int format, char* text) {
  const int width = vekshow::RowWidth(static_cast<std::int16_t>(format));
  for (int x0 = 0; x0 < width; x0 += vekshow::kPairPoints) {
    unsigned char first = 0;
    unsigned char second = 0;
    vekshow::EncodePair(levels + x0, first, second);
    *text++ = static_cast<char>(RowChar(first));
    *text++ = static_cast<char>(RowChar(second));
  }
}

VekWriter::VekWriter(ByteSink& out, const VekLayout& layout) : out_(out), layout_(layout) {
  line_.resize(static_cast<std::size_t>(vekshow::RowLength(static_cast<std::int16_t>(layout_.format))) + 2);
  line_[line_.size() - 2] = '\r';
  line_[line_.size() - 1] = '\n';
}

bool VekWriter::Start() {
  std::string head = layout_.leading + (layout_.leadingWhole ? "" : kLineEnd) + vekshow::kMarkerLine + kLineEnd +
                     vekshow::kHeaderWord + std::to_string(layout_.format) + kLineEnd;
  return Put(head.data(), head.size());
}

bool VekWriter::WriteRow(const std::uint8_t* levels) {
  EncodeRow(levels, layout_.format, line_.data());
  return Put(line_.data(), layout_.unbroken ? line_.size() - 2 : line_.size());
}

bool VekWriter::Finish() {
  if (!layout_.eop) return true;
  // Back-to-back rows: the terminator follows the last row at once, a chunk
  // of its own since a chunk ends with a row's 80th byte; a line break
  // there would be read as two empty rows.
  const std::string tail = std::string(vekshow::kTerminatorLine) + kLineEnd;
  return Put(tail.data(), tail.size());
}

bool VekWriter::Put(const char* data, std::size_t size) {
  if (!error_.empty()) return false;
  if (out_.Write(data, size)) return true;
  error_ = out_.Failure();
  if (error_.empty()) error_ = "write failed";
  return false;
}

}  // namespace vekconv
