// Files read ahead on worker threads, for tests that compare a reading
// ahead with the same reading in order: one picture in memory, on a file
// system that reads it at offsets (as a plain file on disk) or in order
// only, with faults, pieces and a cut planted where a case says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/buffered_files.h"
#include "support/memory_files.h"
#include "support/texts.h"

namespace vekshow::testing {

inline std::string Repeat(std::size_t n, char c) { return std::string(n, c); }

struct AheadCase {
  std::string name;
  std::string input;
  // The first `faults` reads that touch byte `faultAt` fail.
  std::uint64_t faultAt = ~std::uint64_t{0};
  int faults = 0;
  // Reads at offsets come in pieces of this many bytes; 0: whole.
  std::size_t piece = 0;
  // The file turns out cut short here after its size was taken.
  std::uint64_t cutAt = ~std::uint64_t{0};
};

inline void AddAheadFile(MemoryFileSystem& fs, const AheadCase& c, bool readsAhead, const std::string& name) {
  std::uint64_t size = c.input.size();
  fs.AddFile(name, c.cutAt < size ? c.input.substr(0, static_cast<std::size_t>(c.cutAt)) : c.input);
  if (c.cutAt < size) fs.SetReportedSize(name, size);
  fs.readsAtOffsets = readsAhead;
  fs.faultAt = c.faultAt;
  fs.faults = c.faults;
  fs.maxPieceAt = c.piece;
}

// Every worker reads, however few cores the machine running the tests has.
inline void UseEveryWorker(BufferedFileService& files) { files.UseCores(ReadAhead::kMaxWorkers + 1); }

// The file services over files in memory, every worker reading; reads at
// offsets come in pieces of at most `piece` bytes (0: whole). The service is
// big (its buffers), so it lives on the heap.
struct MemoryFiles {
  explicit MemoryFiles(std::size_t piece = 0) {
    fs.maxPiece = piece;
    UseEveryWorker(*files);
  }
  MemoryFileSystem fs;
  std::unique_ptr<BufferedFileService> files = std::make_unique<BufferedFileService>(fs);
  BufferedFileService& operator*() { return *files; }
  BufferedFileService* operator->() { return files.get(); }
};

// The file services over the case's file, "P.VEK".
struct Ahead : MemoryFiles {
  Ahead(const AheadCase& c, bool readsAhead) { AddAheadFile(fs, c, readsAhead, "P.VEK"); }
};

// Something a reader did and what came of it, as text, so that two runs
// compare at a glance.
using Trace = std::vector<std::string>;

}  // namespace vekshow::testing
