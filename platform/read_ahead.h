// Reading the blocks of one open file ahead of its reader: worker threads
// read them, in order from a given offset, into a small ring of buffers
// while the reader has the block before, and mark each block's CRs, LFs and
// first Ctrl-Z while it is at hand.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "platform/files.h"
#include "platform/line_scan.h"

namespace vekshow {

// The files are read in blocks of this size.
inline constexpr std::size_t kFileBlockSize = std::size_t{64} * 1024;
inline constexpr std::size_t kBlockMarkWords = MarkWords(kFileBlockSize);

// The reader takes the blocks one at a time; a block stays as it is until
// the reader takes the next one, or starts reading ahead again after a
// stop. The threads hand the blocks over without a lock and wait for each
// other by spinning a little, then sleeping a little: a thread the host
// wakes would mostly come too late for a block that takes microseconds to
// read.
class ReadAhead {
 public:
  static constexpr std::size_t kSlots = 8;
  static constexpr int kWorkers = 8;  // at most; fewer where the host has fewer cores
  static constexpr std::uint64_t kNoEnd = ~std::uint64_t{0};

  struct Block {
    bool filled = false;  // false: nothing was read there
    unsigned char* data = nullptr;
    std::size_t got = 0;  // fewer than a whole block only where the data end
    IoError error = kIoOk;
    std::size_t ctrlZ = 0;
    const std::uint64_t* crs = nullptr;
    const std::uint64_t* lfs = nullptr;
  };

  // `slots` holds kSlots blocks of kFileBlockSize bytes, on a 64-byte boundary.
  ReadAhead(FileSystem& files, unsigned char* slots) : files_(files), slots_(slots) {}
  ~ReadAhead() { Stop(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Reads from `offset` up to `end`, each block marked by `marker`; false
  // when no worker could be started. Nothing is read behind a block that
  // fails or falls short, or, when `endsAtCtrlZ`, that holds a Ctrl-Z.
  bool Start(int handle, std::uint64_t offset, std::uint64_t end, BlockMarker marker, bool endsAtCtrlZ);
  bool Active() const { return active_; }
  // Where the block that Next gives starts.
  std::uint64_t NextOffset() const;
  // Waits for the next block, giving back the one taken before.
  Block Next();
  // Stops the workers once the reads under way are done.
  void Stop();

 private:
  void Work();
  void EndAt(std::uint64_t block);

  struct Slot {
    std::atomic<std::uint64_t> filled{0};  // the block it holds, plus one; 0: none
    std::size_t got = 0;
    IoError error = kIoOk;
    std::size_t ctrlZ = 0;
    alignas(64) std::uint64_t crs[kBlockMarkWords] = {};
    std::uint64_t lfs[kBlockMarkWords] = {};
  };

  FileSystem& files_;
  unsigned char* const slots_;
  bool active_ = false;
  std::thread workers_[kWorkers];

  // Set up by Start while no worker runs.
  int handle_ = -1;
  std::uint64_t start_ = 0;
  std::uint64_t end_ = 0;
  BlockMarker marker_ = nullptr;
  bool endsAtCtrlZ_ = false;

  // The reader's own: the block it holds (if holding_) or takes next.
  std::uint64_t head_ = 0;
  bool holding_ = false;

  // Blocks are counted from Start's offset. The workers take the blocks
  // from next_ on; a block is read once its slot has been given back, that
  // is once it lies within kSlots of released_, and only short of endBlock_.
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint64_t> released_{0};
  std::atomic<std::uint64_t> endBlock_{0};
  Slot state_[kSlots];
};

}  // namespace vekshow
