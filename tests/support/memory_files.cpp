#include "tests/support/memory_files.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vekshow::testing {

namespace {

// Handles look like file descriptors, past the three standard ones.
constexpr int kFirstHandle = 3;

}  // namespace

void MemoryFileSystem::AddFile(const std::string& name, std::string contents) {
  Entry& entry = entries_[name];
  entry.contents = std::move(contents);
  entry.openError = kIoOk;
}

void MemoryFileSystem::AddDirectory(const std::string& name) { AddUnopenable(name, kIsDirectory); }

void MemoryFileSystem::AddUnopenable(const std::string& name, IoError error) { entries_[name].openError = error; }

void MemoryFileSystem::SetReportedSize(const std::string& name, std::uint64_t size) {
  Entry& entry = entries_[name];
  entry.sizeGiven = true;
  entry.reportedSize = size;
}

int MemoryFileSystem::OpenHandles() const {
  return static_cast<int>(std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.open; }));
}

MemoryFileSystem::Handle* MemoryFileSystem::Find(int handle) {
  int index = handle - kFirstHandle;
  if (index < 0 || index >= static_cast<int>(handles_.size()) || !handles_[index].open) return nullptr;
  return &handles_[index];
}

IoError MemoryFileSystem::Open(const BoundedText& name, int& handle) {
  ++opens;
  auto found = entries_.find(std::string(reinterpret_cast<const char*>(name.chars), name.length));
  if (found == entries_.end()) return kNoSuchFile;
  if (found->second.openError != kIoOk) return found->second.openError;
  handles_.push_back({&found->second, 0, true});
  handle = kFirstHandle + static_cast<int>(handles_.size()) - 1;
  return kIoOk;
}

IoError MemoryFileSystem::Read(int handle, void* buffer, std::size_t count, std::size_t& got) {
  ++reads;
  got = 0;
  if (reads == failReadCall) return failReadError;
  Handle* h = Find(handle);
  if (h == nullptr) return kBadHandle;
  const std::string& contents = h->entry->contents;
  if (maxPiece > 0) count = std::min(count, maxPiece);
  if (h->offset < contents.size()) {
    got = static_cast<std::size_t>(std::min<std::uint64_t>(count, contents.size() - h->offset));
    std::memcpy(buffer, contents.data() + h->offset, got);
    h->offset += got;
  }
  return kIoOk;
}

IoError MemoryFileSystem::Size(int handle, std::uint64_t& size) {
  Handle* h = Find(handle);
  if (h == nullptr) return kBadHandle;
  size = h->entry->sizeGiven ? h->entry->reportedSize : h->entry->contents.size();
  return kIoOk;
}

IoError MemoryFileSystem::Seek(int handle, std::uint64_t offset) {
  ++seeks;
  Handle* h = Find(handle);
  if (h == nullptr) return kBadHandle;
  h->offset = offset;
  return kIoOk;
}

IoError MemoryFileSystem::Close(int handle) {
  ++closes;
  Handle* h = Find(handle);
  if (h == nullptr) return kBadHandle;
  h->open = false;
  return kIoOk;
}

// ---- FailingFileService ----------------------------------------------------

void FailingFileService::FailCall(FileOp op, int nth, IoError error) { faults_[static_cast<int>(op)] = {nth, error}; }

bool FailingFileService::Armed(FileOp op) const {
  int i = static_cast<int>(op);
  return faults_[i].nth > calls_[i];
}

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

IoError FailingFileService::CloseText() {
  IoError error = Count(FileOp::kCloseText);
  return error != kIoOk ? error : inner_.CloseText();
}

IoError FailingFileService::OpenBytes(const BoundedText& name) {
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

std::size_t FailingFileService::BufferedBytes(const std::uint8_t*& bytes) {
  if (Armed(FileOp::kReadByte) || Armed(FileOp::kBytesAtEnd)) {
    bytes = nullptr;
    return 0;
  }
  return inner_.BufferedBytes(bytes);
}

void FailingFileService::ConsumeBuffered(std::size_t count) { inner_.ConsumeBuffered(count); }

std::size_t FailingFileService::BufferedBytesWithoutLineBreak() {
  const std::uint8_t* bytes = nullptr;
  return BufferedBytes(bytes) == 0 ? 0 : inner_.BufferedBytesWithoutLineBreak();
}

// In bulk through the inner service unless a fault waits for one of the
// single calls; then line by line through this service, to meet it.
LineSkip FailingFileService::SkipLines(BoundedText& lastLine) {
  if (Armed(FileOp::kReadLine) || Armed(FileOp::kTextAtEnd)) return FileService::SkipLines(lastLine);
  return inner_.SkipLines(lastLine);
}

}  // namespace vekshow::testing
