#include "platform/read_ahead.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vekshow {

namespace {

void Pause() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

// Waits until `ready` holds: spinning for about a millisecond, then
// yielding for as long again, then sleeping in steps that grow from 100
// microseconds to a millisecond. A block takes microseconds; a thread that
// sleeps lets its core go idle, and a virtual machine's idle core can take
// milliseconds to come back.
template <class Ready>
void WaitFor(Ready ready) {
  for (int i = 0; i < 50000; ++i) {
    if (ready()) return;
    Pause();
  }
  for (int i = 0; i < 2000; ++i) {
    if (ready()) return;
    std::this_thread::yield();
  }
  for (auto step = std::chrono::microseconds(100); !ready(); step = std::min(2 * step, std::chrono::microseconds(1000)))
    std::this_thread::sleep_for(step);
}

}  // namespace

bool ReadAhead::Start(int handle, std::uint64_t offset, std::uint64_t end, BlockMarker marker, bool endsAtCtrlZ) {
  Stop();
  handle_ = handle;
  start_ = offset;
  end_ = end;
  marker_ = marker;
  endsAtCtrlZ_ = endsAtCtrlZ;
  head_ = 0;
  holding_ = false;
  stopping_.store(false);
  next_.store(0);
  released_.store(0);
  endBlock_.store(end == kNoEnd ? kNoEnd : (end - offset + kFileBlockSize - 1) / kFileBlockSize);
  for (Slot& slot : state_) slot.filled.store(0);
  // One core is the reader's; the workers spin while they wait.
  unsigned cores = std::thread::hardware_concurrency();
  int workers = cores > 2 ? std::min(kWorkers, static_cast<int>(cores) - 1) : 1;
  int started = 0;
  try {
    for (; started < workers; ++started) workers_[started] = std::thread(&ReadAhead::Work, this);
  } catch (const std::system_error&) {
    // As many workers as the host gives; with none the blocks are read in turn.
  }
  active_ = started > 0;
  return active_;
}

std::uint64_t ReadAhead::NextOffset() const { return start_ + (holding_ ? head_ + 1 : head_) * kFileBlockSize; }

ReadAhead::Block ReadAhead::Next() {
  if (holding_) {
    ++head_;
    holding_ = false;
    released_.store(head_, std::memory_order_release);
  }
  Slot& slot = state_[head_ % kSlots];
  Block block;
  block.data = slots_ + (head_ % kSlots) * kFileBlockSize;
  // Nothing is read at or behind the end of the data.
  WaitFor([&] {
    return slot.filled.load(std::memory_order_acquire) == head_ + 1 ||
           head_ >= endBlock_.load(std::memory_order_acquire);
  });
  if (slot.filled.load(std::memory_order_acquire) != head_ + 1) return block;
  holding_ = true;
  block.filled = true;
  block.got = slot.got;
  block.error = slot.error;
  block.ctrlZ = slot.ctrlZ;
  block.crs = slot.crs;
  block.lfs = slot.lfs;
  return block;
}

void ReadAhead::Stop() {
  if (!active_) return;
  stopping_.store(true);
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
  active_ = false;
}

void ReadAhead::EndAt(std::uint64_t block) {
  std::uint64_t end = endBlock_.load();
  while (block < end && !endBlock_.compare_exchange_weak(end, block)) {
  }
}

// Each worker takes the next block not yet taken, waits for its slot to be
// given back, and reads it whole: a short read goes on where it stopped, as
// the reader of the block would. A failure after some bytes ends the block
// there, and the reader meets it where it would have read on.
void ReadAhead::Work() {
  for (;;) {
    std::uint64_t block = next_.fetch_add(1);
    WaitFor([&] {
      return stopping_.load() || block >= endBlock_.load() ||
             block < released_.load(std::memory_order_acquire) + kSlots;
    });
    if (stopping_.load() || block >= endBlock_.load()) return;

    Slot& slot = state_[block % kSlots];
    unsigned char* data = slots_ + (block % kSlots) * kFileBlockSize;
    std::uint64_t offset = start_ + block * kFileBlockSize;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileBlockSize, end_ - offset));
    std::size_t got = 0;
    IoError error = kIoOk;
    while (got < want) {
      std::size_t piece = 0;
      error = files_.ReadAt(handle_, offset + got, data + got, want - got, piece);
      if (error != kIoOk || piece == 0) break;
      got += piece;
    }
    slot.got = got;
    slot.error = error;
    slot.ctrlZ = marker_(data, got, slot.crs, slot.lfs);
    if (error != kIoOk || got < want || (endsAtCtrlZ_ && slot.ctrlZ < got)) EndAt(block + 1);
    slot.filled.store(block + 1, std::memory_order_release);
  }
}

}  // namespace vekshow
