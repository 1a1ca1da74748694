// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "platform/files/read_ahead.h"

#include <algorithm>
#include <system_error>

namespace vekshow {

// A sleeper counts itself in before it looks at the progress for the last
// time, and the one who makes progress looks for sleepers after it: so no
// wake-up is lost, and nobody is woken (no system call) while nobody sleeps.
void ReadAhead::Sleep(Signal& signal, std::uint32_t seen) {
  std::unique_lock<std::mutex> lock(signal.lock);
  signal.sleepers.fetch_add(1);
  while (signal.count.load() == seen) signal.wake.wait(lock);
  signal.sleepers.fetch_sub(1);
}

void ReadAhead::Raise(Signal& signal) {
  signal.count.fetch_add(1);
  if (signal.sleepers.load() > 0) {
    { std::lock_guard<std::mutex> lock(signal.lock); }
    signal.wake.notify_all();
  }
}

int ReadAhead::WorkersFor(int cores) { return cores <= 1 ? 0 : std::min(kMaxWorkers, cores - 1); }

bool ReadAhead::Start(int handle, std::uint64_t offset, std::uint64_t end, bool endsAtCtrlZ) {
  Stop();
  handle_ = handle;
  start_ = offset;
  end_ = end;
  endsAtCtrlZ_ = endsAtCtrlZ;
  noter_ = ChooseBlockNoter(scan_, endsAtCtrlZ ? FileKind::kText : FileKind::kBytes);
  head_ = 0;
  holding_ = false;
  stopping_.store(false);
  next_.store(0);
  released_.store(0);
  endBlock_.store(end == kNoEnd ? kNoEnd : (end - offset + kFileBlockSize - 1) / kFileBlockSize);
  for (Slot& slot : state_) slot.filled.store(0);
  int wanted = WorkersFor(cores_);
  workerCount_ = 0;
  try {
    for (; workerCount_ < wanted; ++workerCount_) workers_[workerCount_] = std::thread(&ReadAhead::Work, this);
  } catch (const std::system_error&) {
    // As many workers as the host gives; with none the blocks are read in turn.
  }
  active_ = workerCount_ > 0;
  return active_;
}

std::uint64_t ReadAhead::NextOffset() const { return start_ + (holding_ ? head_ + 1 : head_) * kFileBlockSize; }

std::uint64_t ReadAhead::TakeBlock() {
  std::uint64_t block = next_.load(std::memory_order_relaxed);
  for (;;) {
    if (stopping_.load(std::memory_order_relaxed) || block >= endBlock_.load(std::memory_order_acquire) ||
        block >= released_.load(std::memory_order_acquire) + kSlots)
      return kNoEnd;
    if (next_.compare_exchange_weak(block, block + 1, std::memory_order_acq_rel)) return block;
  }
}

// A short read goes on where it stopped, as the reader of the block would.
// A failure after some bytes ends the block there, and the reader meets it
// where it would have read on.
void ReadAhead::ReadBlock(std::uint64_t block) {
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
  noter_(data, got, slot.notes);
  if (error != kIoOk || got < want || (endsAtCtrlZ_ && slot.notes.ctrlZ < got)) EndAt(block + 1);
  slot.filled.store(block + 1, std::memory_order_release);
  Raise(blocksRead_);
}

ReadAhead::Block ReadAhead::Next() {
  if (holding_) {
    ++head_;
    holding_ = false;
    released_.store(head_, std::memory_order_release);
    if (head_ + kSlots - next_.load() >= kSlots / 2) Raise(slotsFree_);
  }
  Slot& slot = state_[head_ % kSlots];
  Block block;
  block.data = slots_ + (head_ % kSlots) * kFileBlockSize;
  for (;;) {
    std::uint32_t seen = blocksRead_.count.load();
    if (slot.filled.load(std::memory_order_acquire) == head_ + 1) break;
    // Nothing is read at or behind the end of the data.
    if (head_ >= endBlock_.load(std::memory_order_acquire)) return block;
    std::uint64_t taken = TakeBlock();
    if (taken != kNoEnd) {
      ReadBlock(taken);
      continue;
    }
    Sleep(blocksRead_, seen);
  }
  holding_ = true;
  block.filled = true;
  block.got = slot.got;
  block.error = slot.error;
  block.notes = &slot.notes;
  return block;
}

void ReadAhead::Stop() {
  if (!active_) return;
  stopping_.store(true);
  Raise(slotsFree_);
  Raise(blocksRead_);
  for (int i = 0; i < workerCount_; ++i) workers_[i].join();
  workerCount_ = 0;
  active_ = false;
}

void ReadAhead::EndAt(std::uint64_t block) {
  std::uint64_t end = endBlock_.load();
  while (block < end && !endBlock_.compare_exchange_weak(end, block)) {
  }
}

// A worker takes the next block nobody has taken and reads it; with none
// to take it sleeps until a slot is given back or the reading stops, and
// once the end of the data is known and passed it ends.
void ReadAhead::Work() {
  for (;;) {
    std::uint32_t seen = slotsFree_.count.load();
    std::uint64_t block = TakeBlock();
    if (block != kNoEnd) {
      ReadBlock(block);
      continue;
    }
    if (stopping_.load() || next_.load() >= endBlock_.load()) return;
    Sleep(slotsFree_, seen);
  }
}

}  // namespace vekshow
