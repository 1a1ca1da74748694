// A row sink that records what the reader hands it, and a small rig that
// reads one picture from files held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/row_sink.h"
#include "picture/vek_reader.h"
#include "platform/files/buffered_files.h"
#include "support/memory_files.h"
#include "support/texts.h"

namespace vekshow::testing {

class RecordingSink final : public RowSink {
 public:
  struct Row {
    std::string text;
    std::uint64_t row;
    bool operator==(const Row&) const = default;
  };

  void BeginRows(std::int16_t f) override {
    ++begins;
    format = f;
  }
  void TakeRow(const BoundedText& text, std::uint64_t row) override { rows.push_back({AsString(text), row}); }
  bool HidesRowsFrom(std::uint64_t row) override { return row >= hideFrom; }
  void PassOverRows(std::uint64_t first, std::uint64_t count) override {
    if (count == 0) return;
    if (passedCount == 0) passedFirst = first;
    EXPECT_EQ(first, passedFirst + passedCount) << "rows passed over out of turn";
    passedCount += count;
  }

  // Rows from this one on are passed over in bulk.
  std::uint64_t hideFrom = ~std::uint64_t{0};

  int begins = 0;
  std::int16_t format = 0;
  std::vector<Row> rows;
  std::uint64_t passedFirst = 0;
  std::uint64_t passedCount = 0;
};

// Reads the picture "BILD.VEK" from memory through the file services, with
// a service in front of them that fails on demand.
struct ReaderRig {
  MemoryFileSystem fileSystem;
  std::unique_ptr<BufferedFileService> bufferedFiles = std::make_unique<BufferedFileService>(fileSystem);
  FailingFileService files{*bufferedFiles};
  RecordingSink sink;
  BoundedText name = MakeText("BILD.VEK");
  PictureReader reader{files, name, sink};

  PictureOutcome Read(const std::string& contents) {
    fileSystem.AddFile("BILD.VEK", contents);
    return ReadPicture(reader);
  }
};

}  // namespace vekshow::testing
