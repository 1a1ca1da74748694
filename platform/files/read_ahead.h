// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// Reading the blocks of one open file ahead of its reader: worker threads
// read them, in order from a given offset, into a small ring of buffers,
// and note each block's line breaks and first Ctrl-Z while it is at hand.
//
// The reader takes the blocks in order. It never waits for a block it
// could read itself: when the next one is not there yet, it takes the next
// block nobody has taken and reads it, so a block is handed over without a
// thread being woken for it. A thread sleeps only when there is nothing
// for it to do: a worker when the ring is full or the file is read to its
// end, the reader when every block of the ring is being read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/files/files.h"
#include "platform/files/line_scan.h"

namespace vekshow {

// The files are read in blocks of this size.
inline constexpr std::size_t kFileBlockSize = std::size_t{64} * 1024;

class ReadAhead {
 public:
  static constexpr std::size_t kSlots = 8;
  // At most; fewer where the process may use fewer cores (one is the
  // reader's). Beyond three the copies from the page cache wait for the
  // memory, not for a core.
  static constexpr int kMaxWorkers = 3;
  static constexpr std::uint64_t kNoEnd = ~std::uint64_t{0};

  struct Block {
    bool filled = false;  // false: nothing was read there (the end of the data)
    unsigned char* data = nullptr;
    std::size_t got = 0;  // fewer than a whole block only where the data end
    IoError error = kIoOk;
    const BlockNotes* notes = nullptr;
  };

  // `slots` holds kSlots blocks of kFileBlockSize bytes, on a 64-byte
  // boundary.
  ReadAhead(FileSystem& files, unsigned char* slots) : files_(files), slots_(slots) {}
  ~ReadAhead() { Stop(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Reads from `offset` up to `end`; false when no worker could be started.
  // Nothing is read behind a block that fails or falls short, or, when
  // `endsAtCtrlZ`, that holds a Ctrl-Z.
  bool Start(int handle, std::uint64_t offset, std::uint64_t end, bool endsAtCtrlZ);
  bool Active() const { return active_; }
  // Where the block that Next gives starts.
  std::uint64_t NextOffset() const;
  // The next block, giving back the one taken before.
  Block Next();
  // Stops the workers once the reads under way are done; none outlives it.
  void Stop();

  void UseByteScan(ByteScan scan) { scan_ = scan; }
  // The cores the process may use; the host knows, the default guesses.
  void UseCores(int cores) { cores_ = cores; }

  // The workers for a process that may use `cores` cores.
  static int WorkersFor(int cores);

 private:
  struct Slot {
    std::atomic<std::uint64_t> filled{0};  // the block it holds, plus one; 0: none
    std::size_t got = 0;
    IoError error = kIoOk;
    BlockNotes notes;
  };

  void Work();
  // A thread sleeps on one of two signals until it moves on from `seen`:
  // the reader on blocks read, the workers on slots given back. Moving a
  // signal on wakes its sleepers, if any.
  struct Signal {
    std::atomic<std::uint32_t> count{0};
    std::atomic<int> sleepers{0};
    std::mutex lock;
    std::condition_variable wake;
  };
  static void Sleep(Signal& signal, std::uint32_t seen);
  static void Raise(Signal& signal);
  // Takes the next block nobody has taken, if its slot is free; kNoEnd
  // when there is none to take now.
  std::uint64_t TakeBlock();
  void ReadBlock(std::uint64_t block);
  void EndAt(std::uint64_t block);

  FileSystem& files_;
  unsigned char* const slots_;
  ByteScan scan_ = ByteScan::kFastest;
  BlockNoter noter_ = nullptr;
  int cores_ = static_cast<int>(std::thread::hardware_concurrency());
  bool active_ = false;
  int workerCount_ = 0;
  std::thread workers_[kMaxWorkers];

  // Set up by Start while no worker runs.
  int handle_ = -1;
  std::uint64_t start_ = 0;
  std::uint64_t end_ = 0;
  bool endsAtCtrlZ_ = false;

  // The reader's own: the block it holds (if holding_) or takes next.
  std::uint64_t head_ = 0;
  bool holding_ = false;

  // Blocks are counted from Start's offset. The next block to take is
  // next_; a block is taken only once its slot has been given back, that is
  // while it lies within kSlots of released_, and only short of endBlock_.
  // The workers are woken only once half the ring is free again, so that a
  // wake-up is worth several blocks.
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint64_t> released_{0};
  std::atomic<std::uint64_t> endBlock_{0};
  Signal blocksRead_;
  Signal slotsFree_;
  Slot state_[kSlots];
};

}  // namespace vekshow
