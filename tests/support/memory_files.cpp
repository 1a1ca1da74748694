/*
 * Serves named strings as files and injects read faults, short reads and failing calls on demand.
 * Open appends a record to the handle table and returns its index plus 3; later calls turn that
 * number back into the record through Find, under the handle lock. Read and ReadAt both end in
 * Copy, which clips to the contents and spends the planted faults, but only Read moves the
 * handle's offset. FailingFileService sits a level higher: its operations pass through Count,
 * which decides whether the wrapped service is reached.
 */
#include "support/memory_files.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/texts.h"

namespace vekshow::testing {

namespace {

// Handles look like file descriptors, past the three standard ones.
constexpr int kFirstHandle = 3;

}  // namespace

// Adding a name again replaces the contents in the same entry, so handles already open see the new
// bytes. A size given with SetReportedSize stays in force.
void MemoryFileSystem::AddFile(const std::string& name, std::string contents) {
  Entry& entry = entries_[name];
  entry.contents = std::move(contents);
  entry.openError = kIoOk;
  ++entry.version;
}

// A name not yet present is created here as an empty file that can be opened.
void MemoryFileSystem::Touch(const std::string& name) { ++entries_[name].version; }

bool MemoryFileSystem::Stamp(int handle, FileStamp& stamp) {
  std::lock_guard<std::mutex> lock(handlesLock_);
  Handle* h = Find(handle);
  if (h == nullptr) return false;
  // Map entries do not move, so the entry's address serves as identity: two handles on one name
  // give the same inode.
  stamp.inode = reinterpret_cast<std::uintptr_t>(h->entry);
  stamp.size = h->entry->sizeGiven ? h->entry->reportedSize : h->entry->contents.size();
  stamp.modified = h->entry->version;
  return true;
}

void MemoryFileSystem::AddDirectory(const std::string& name) { AddUnopenable(name, kIsDirectory); }

// The error is looked at only in Open, so handles already open go on working; a later AddFile
// clears it.
void MemoryFileSystem::AddUnopenable(const std::string& name, IoError error) { entries_[name].openError = error; }

void MemoryFileSystem::SetReportedSize(const std::string& name, std::uint64_t size) {
  Entry& entry = entries_[name];
  entry.sizeGiven = true;
  entry.reportedSize = size;
}

// Closed handles stay in the table, so its size would count them too.
int MemoryFileSystem::OpenHandles() const {
  std::lock_guard<std::mutex> lock(handlesLock_);
  return static_cast<int>(std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.open; }));
}

// The caller must hold the lock. The pointer is good only while it is held, because an Open may
// grow the vector and move its records. Handle 3 is index 0; a standard descriptor such as 2 gives
// -1 and so null.
MemoryFileSystem::Handle* MemoryFileSystem::Find(int handle) {
  int index = handle - kFirstHandle;
  if (index < 0 || index >= static_cast<int>(handles_.size()) || !handles_[index].open) return nullptr;
  return &handles_[index];
}

// Failed attempts count in `opens` too, and they leave `handle` unchanged. Opening one name twice
// gives two handles with separate offsets.
IoError MemoryFileSystem::Open(const BoundedText& name, int& handle) {
  ++opens;
  auto found = entries_.find(AsString(name));
  if (found == entries_.end()) return kNoSuchFile;
  if (found->second.openError != kIoOk) return found->second.openError;
  std::lock_guard<std::mutex> lock(handlesLock_);
  handles_.push_back({&found->second, 0, true});
  handle = kFirstHandle + static_cast<int>(handles_.size()) - 1;
  return kIoOk;
}

IoError MemoryFileSystem::Copy(const Entry& entry, std::uint64_t offset, void* buffer, std::size_t count,
                               std::size_t& got) {
  got = 0;
  const std::string& contents = entry.contents;
  // An offset at or past the end gives zero bytes with kIoOk, which is how the end of the file
  // shows.
  std::size_t n =
      offset < contents.size() ? static_cast<std::size_t>(std::min<std::uint64_t>(count, contents.size() - offset)) : 0;
  // Only bytes really delivered count as touched. With 10 bytes of contents, offset 8 and count 4,
  // n is 2: a fault at byte 9 is hit, one at 10 is not.
  if (faultAt >= offset && faultAt - offset < n) {
    int left = faults.load();
    // Several threads may get here at once. A failed exchange reloads `left`, so each fault is
    // spent by just one read; with one fault left and two readers, one fails and the other copies.
    while (left > 0 && !faults.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0) return kIoFailure;
  }
  if (n > 0) std::memcpy(buffer, contents.data() + offset, n);
  got = n;
  bytesRead += n;
  return kIoOk;
}

IoError MemoryFileSystem::Read(int handle, void* buffer, std::size_t count, std::size_t& got) {
  ++reads;
  got = 0;
  // The count starts at 1, so a failReadCall of 0 never matches. The offset stays where it was.
  if (reads == failReadCall) return failReadError;
  Entry* entry = nullptr;
  std::uint64_t offset = 0;
  {
    std::lock_guard<std::mutex> lock(handlesLock_);
    Handle* h = Find(handle);
    if (h == nullptr) return kBadHandle;
    entry = h->entry;
    offset = h->offset;
  }
  if (maxPiece > 0) count = std::min(count, maxPiece);
  IoError error = Copy(*entry, offset, buffer, count, got);
  // The lock was released during the copy, so the handle is looked up afresh. After a fault `got`
  // is 0, and a retry reads the same bytes.
  std::lock_guard<std::mutex> lock(handlesLock_);
  if (Handle* h = Find(handle)) h->offset += got;
  return error;
}

bool MemoryFileSystem::ReadsAtOffsets(int handle) {
  std::lock_guard<std::mutex> lock(handlesLock_);
  return readsAtOffsets && Find(handle) != nullptr;
}

IoError MemoryFileSystem::ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  ++readsAt;
  got = 0;
  if (!readsAtOffsets) return kIoNoReadAt;
  Entry* entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(handlesLock_);
    Handle* h = Find(handle);
    if (h == nullptr) return kBadHandle;
    entry = h->entry;
  }
  // Shortening comes before the fault test: with pieces of 4 and a fault at byte 6, the read at 0
  // succeeds and the one at 4 fails.
  if (maxPieceAt > 0) count = std::min(count, maxPieceAt);
  return Copy(*entry, offset, buffer, count, got);
}

IoError MemoryFileSystem::Size(int handle, std::uint64_t& size) {
  std::lock_guard<std::mutex> lock(handlesLock_);
  Handle* h = Find(handle);
  if (h == nullptr) return kBadHandle;
  // A reported size may exceed the contents; reads still stop at the real end.
  size = h->entry->sizeGiven ? h->entry->reportedSize : h->entry->contents.size();
  return kIoOk;
}

IoError MemoryFileSystem::Seek(int handle, std::uint64_t offset) {
  ++seeks;
  std::lock_guard<std::mutex> lock(handlesLock_);
  Handle* h = Find(handle);
  if (h == nullptr) return kBadHandle;
  // The offset is not checked against the contents; past the end, the next Read gives zero bytes.
  h->offset = offset;
  return kIoOk;
}

IoError MemoryFileSystem::Close(int handle) {
  ++closes;
  std::lock_guard<std::mutex> lock(handlesLock_);
  Handle* h = Find(handle);
  if (h == nullptr) return kBadHandle;
  // The record is kept, so handle numbers are not reused and a second Close gives kBadHandle.
  h->open = false;
  return kIoOk;
}

// ---- FailingFileService ----------------------------------------------------

void FailingFileService::FailCall(FileOp op, int nth, IoError error) { faults_[static_cast<int>(op)] = {nth, error}; }

// True while the chosen call is still to come: with nth 3 it holds after two calls and no longer
// after three. The default nth of 0 is never armed.
bool FailingFileService::Armed(FileOp op) const {
  int i = static_cast<int>(op);
  return faults_[i].nth > calls_[i];
}

// Counting comes before comparing, so nth 1 means the very first call, and the calls after the
// chosen one pass again.
IoError FailingFileService::Count(FileOp op) {
  int i = static_cast<int>(op);
  ++calls_[i];
  return calls_[i] == faults_[i].nth ? faults_[i].error : kIoOk;
}

IoError FailingFileService::OpenText(const BoundedText& name) {
  IoError error = Count(FileOp::kOpenText);
  return error != kIoOk ? error : inner_.OpenText(name);
}

IoError FailingFileService::ReadLine(BoundedText& line) {
  IoError error = Count(FileOp::kReadLine);
  if (error == kIoOk) return inner_.ReadLine(line);
  ClearText(line);
  return error;
}

IoError FailingFileService::TextAtEnd(bool& atEnd) {
  IoError error = Count(FileOp::kTextAtEnd);
  return error != kIoOk ? error : inner_.TextAtEnd(atEnd);
}

// A failed close does not reach the inner service, so its file stays open.
IoError FailingFileService::CloseText() {
  IoError error = Count(FileOp::kCloseText);
  return error != kIoOk ? error : inner_.CloseText();
}

IoError FailingFileService::OpenBytes(const BoundedText& name) {
  // The hook runs even when the opening is then made to fail.
  if (beforeOpenBytes) beforeOpenBytes();
  IoError error = Count(FileOp::kOpenBytes);
  return error != kIoOk ? error : inner_.OpenBytes(name);
}

IoError FailingFileService::ReadByte(std::uint8_t& byte) {
  IoError error = Count(FileOp::kReadByte);
  return error != kIoOk ? error : inner_.ReadByte(byte);
}

IoError FailingFileService::BytesAtEnd(bool& atEnd) {
  IoError error = Count(FileOp::kBytesAtEnd);
  return error != kIoOk ? error : inner_.BytesAtEnd(atEnd);
}

IoError FailingFileService::BytePosition(std::uint64_t& position) {
  IoError error = Count(FileOp::kBytePosition);
  return error != kIoOk ? error : inner_.BytePosition(position);
}

IoError FailingFileService::SeekBytes(std::uint64_t position) {
  IoError error = Count(FileOp::kSeekBytes);
  return error != kIoOk ? error : inner_.SeekBytes(position);
}

IoError FailingFileService::CloseBytes() {
  IoError error = Count(FileOp::kCloseBytes);
  return error != kIoOk ? error : inner_.CloseBytes();
}

BufferedBlock FailingFileService::Buffered(FileKind kind) {
  // Once the planted fault has been met, the inner buffer is offered again. Bytes taken in bulk do
  // not go through Count, so they do not show in Calls.
  bool armed = kind == FileKind::kText ? Armed(FileOp::kReadLine) || Armed(FileOp::kTextAtEnd)
                                       : Armed(FileOp::kReadByte) || Armed(FileOp::kBytesAtEnd);
  return armed ? BufferedBlock{} : inner_.Buffered(kind);
}

void FailingFileService::Consume(FileKind kind, std::size_t count) {
  // While Buffered shows nothing, the inner position must not move over bytes the caller was never
  // given.
  if (Buffered(kind).Available() > 0) inner_.Consume(kind, count);
}

}  // namespace vekshow::testing
