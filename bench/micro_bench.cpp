// Micro-benchmarks of the paths a tall picture spends its time in: line
// reading, the bulk line skip, chunk reading, pair decoding and painting,
// and the whole viewer over a file in memory. Each reports bytes per second
// of picture file (or of row text) handled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picture/row_skip.h"
#include "picture/unbroken_reader.h"
#include "picture/vek_reader.h"
#include "platform/files/buffered_files.h"
#include "render/row_painter.h"
#include "support/memory_files.h"
#include "support/viewer_rig.h"

namespace vekshow {
namespace {

// Big enough that the buffers are refilled a few hundred times, small
// enough to stay in the processor's last-level cache.
constexpr std::size_t kFileBytes = 8u << 20;
constexpr int kRowChars = 80;

const char* const kHead = "VEK picture for measurements\r\n//vkpic\r\nSOP5\r\n";

// A format-5 row of characters 64 to 127, a different one for each seed.
std::string Row(std::uint32_t seed) {
  std::string row(kRowChars, '@');
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (char& c : row) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(64 + (x >> 16) % 64);
  }
  return row;
}

// Rows of 80 characters on lines of their own, then "eop".
std::string LineRows(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 100);
  for (std::uint32_t i = 0; out.size() + 82 + 5 <= bytes; ++i) out += Row(i % 509) + "\r\n";
  return out + "eop\r\n";
}

// Rows of 80 characters back to back, then a line "eop".
std::string UnbrokenRows(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 100);
  for (std::uint32_t i = 0; out.size() + 80 + 7 <= bytes; ++i) out += Row(i % 509);
  return out + "\r\neop\r\n";
}

const std::string& LineFile() {
  static const std::string file = LineRows(kFileBytes);
  return file;
}

const std::string& UnbrokenFile() {
  static const std::string file = UnbrokenRows(kFileBytes);
  return file;
}

// A file service over one file in memory; with `readsAhead` the file is
// also read at offsets, as a plain file on disk is, so that the file
// services read it ahead on their worker threads. The service is big (its
// buffers), so it lives on the heap.
struct InMemory {
  explicit InMemory(const std::string& contents, bool readsAhead = false) {
    fileSystem.AddFile("BILD.VEK", contents);
    fileSystem.readsAtOffsets = readsAhead;
  }
  testing::MemoryFileSystem fileSystem;
  std::unique_ptr<BufferedFileService> files = std::make_unique<BufferedFileService>(fileSystem);
};

void CountBytes(benchmark::State& state, std::size_t bytesPerIteration) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytesPerIteration));
}

// ---- Lines ------------------------------------------------------------------

// Every line read and tested for the end, as the rows on the screen are.
void BM_ReadLine(benchmark::State& state) {
  InMemory memory(LineFile());
  BufferedFileService& files = *memory.files;
  BoundedText line;
  for (auto _ : state) {
    files.OpenText(MakeText("BILD.VEK"));
    bool atEnd = false;
    std::uint64_t lines = 0;
    while (!atEnd) {
      files.ReadLine(line);
      files.TextAtEnd(atEnd);
      ++lines;
    }
    files.CloseText();
    benchmark::DoNotOptimize(lines);
  }
  CountBytes(state, LineFile().size());
}
BENCHMARK(BM_ReadLine);

// The rows below the screen: the bulk skip with each way of noting the
// line ends, and line by line through ReadLine and TextAtEnd for
// comparison.
void BM_SkipLines(benchmark::State& state, int scan) {
  InMemory memory(LineFile());
  BufferedFileService& files = *memory.files;
  if (scan >= 0) files.UseByteScan(static_cast<ByteScan>(scan));
  BoundedText line;
  for (auto _ : state) {
    files.OpenText(MakeText("BILD.VEK"));
    LineSkip skip = scan >= 0 ? SkipLines(files, line) : SkipLinesOneByOne(files, line);
    files.CloseText();
    if (!skip.terminator) state.SkipWithError("the skip did not reach eop");
    benchmark::DoNotOptimize(skip.lines);
  }
  CountBytes(state, LineFile().size());
}
BENCHMARK_CAPTURE(BM_SkipLines, fastest, static_cast<int>(ByteScan::kFastest));
BENCHMARK_CAPTURE(BM_SkipLines, avx2, static_cast<int>(ByteScan::kAvx2));
BENCHMARK_CAPTURE(BM_SkipLines, sse2, static_cast<int>(ByteScan::kSse2));
BENCHMARK_CAPTURE(BM_SkipLines, portable, static_cast<int>(ByteScan::kPortable));
BENCHMARK_CAPTURE(BM_SkipLines, line_by_line, -1);

// The same with the blocks read ahead on worker threads, line ends noted
// there.
void BM_SkipLinesReadAhead(benchmark::State& state) {
  InMemory memory(LineFile(), true);
  BufferedFileService& files = *memory.files;
  BoundedText line;
  for (auto _ : state) {
    files.OpenText(MakeText("BILD.VEK"));
    LineSkip skip = SkipLines(files, line);
    files.CloseText();
    if (!skip.terminator) state.SkipWithError("the skip did not reach eop");
    benchmark::DoNotOptimize(skip.lines);
  }
  CountBytes(state, LineFile().size());
}
BENCHMARK(BM_SkipLinesReadAhead)->UseRealTime();

// ---- Chunks -----------------------------------------------------------------

// A reader whose byte file holds unbroken rows, opened at the first row;
// its sink hides every row, as the rows below the screen are.
struct ChunkRig {
  class HidingSink final : public RowSink {
   public:
    void TakeRow(const BoundedText&, std::uint64_t) override {}
    bool HidesRowsFrom(std::uint64_t) override { return true; }
  };
  ChunkRig() {
    reader.format = 5;
    reader.unbroken = true;
  }
  void Open() {
    memory.files->OpenBytes(name);
    reader.rows = 0;
    reader.atEnd = false;
  }
  InMemory memory{UnbrokenFile()};
  HidingSink sink;
  BoundedText name = MakeText("BILD.VEK");
  PictureReader reader{*memory.files, name, sink};
};

void BM_ReadRawChunk(benchmark::State& state) {
  ChunkRig chunks;
  PictureReader& reader = chunks.reader;
  for (auto _ : state) {
    chunks.Open();
    std::uint64_t rows = 0;
    bool atEnd = false;
    do {
      ReadRawChunk(reader);
      ++rows;
      TestBytesAtEnd(reader, IoSite::RowBytesEndTest, atEnd);
    } while (!atEnd && !IsTerminator(reader.rowText));
    reader.files.CloseBytes();
    benchmark::DoNotOptimize(rows);
  }
  CountBytes(state, UnbrokenFile().size());
}
BENCHMARK(BM_ReadRawChunk);

void BM_PassOverRowChunks(benchmark::State& state) {
  ChunkRig chunks;
  PictureReader& reader = chunks.reader;
  for (auto _ : state) {
    chunks.Open();
    PassOverRowChunks(reader);
    reader.files.CloseBytes();
    benchmark::DoNotOptimize(reader.rows);
  }
  CountBytes(state, UnbrokenFile().size());
}
BENCHMARK(BM_PassOverRowChunks);

// ---- Pairs and rows -----------------------------------------------------------

void BM_DecodePair(benchmark::State& state) {
  std::string rows;
  for (std::uint32_t i = 0; i < 512; ++i) rows += Row(i);
  const auto* chars = reinterpret_cast<const unsigned char*>(rows.data());
  std::uint8_t levels[kPairPoints];
  for (auto _ : state) {
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < rows.size(); i += 2) {
      DecodePair(chars[i], chars[i + 1], levels);
      sum += levels[0] + levels[6];
    }
    benchmark::DoNotOptimize(sum);
  }
  CountBytes(state, rows.size());
}
BENCHMARK(BM_DecodePair);

// A visible row drawn into the screen's frame, 80 characters a time.
void BM_PaintRow(benchmark::State& state) {
  auto rig = testing::MakeRig();
  std::int16_t driver = 0;
  std::int16_t mode = 0;
  rig->screen.InitGraph(driver, mode, BoundedText{});
  PixelCursor cursor;
  BoundedText rows[16];
  for (std::uint32_t i = 0; i < 16; ++i) {
    std::string row = Row(i);
    AssignBytes(rows[i], row.data(), row.size());
  }
  std::uint32_t n = 0;
  for (auto _ : state) {
    cursor = {0, static_cast<std::int16_t>(n % 400)};
    PaintRow(rig->screen, cursor, rows[n % 16], 5);
    ++n;
  }
  benchmark::DoNotOptimize(rig->screen.PixelAt(5, 5));
  CountBytes(state, kRowChars);
}
BENCHMARK(BM_PaintRow);

// ---- The whole viewer -----------------------------------------------------------

// One run from the name to the end, with the key typed ahead: header, the
// rows on the screen drawn, the rest skipped, caption, key, banner. The file
// is read in order, or read ahead as the host reads a plain file.
void RunWholeViewer(benchmark::State& state, bool unbroken, bool readsAhead) {
  const std::string file = kHead + (unbroken ? UnbrokenRows(kFileBytes) : LineRows(kFileBytes));
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = testing::MakeRig();
    rig->fileSystem.AddFile("BILD.VEK", file);
    rig->fileSystem.readsAtOffsets = readsAhead;
    rig->keys.TypeAhead('x');
    state.ResumeTiming();
    testing::RunOutcome outcome = rig->Run({"bild"});
    if (outcome.exitCode != 0) state.SkipWithError("the run did not end with exit code 0");
  }
  CountBytes(state, file.size());
}

void BM_WholeViewer(benchmark::State& state, bool unbroken) { RunWholeViewer(state, unbroken, false); }
BENCHMARK_CAPTURE(BM_WholeViewer, lines, false);
BENCHMARK_CAPTURE(BM_WholeViewer, unbroken, true);

void BM_WholeViewerReadAhead(benchmark::State& state, bool unbroken) { RunWholeViewer(state, unbroken, true); }
BENCHMARK_CAPTURE(BM_WholeViewerReadAhead, lines, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeViewerReadAhead, unbroken, true)->UseRealTime();

}  // namespace
}  // namespace vekshow

BENCHMARK_MAIN();
