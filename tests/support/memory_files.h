// Stand-ins for the files: a file system of named files held in memory, and
// a file service that lets one chosen call of an operation fail.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/files.h"

namespace vekshow::testing {

inline constexpr IoError kNoSuchFile = 2;    // ENOENT
inline constexpr IoError kIoFailure = 5;     // EIO
inline constexpr IoError kBadHandle = 9;     // EBADF
inline constexpr IoError kIsDirectory = 21;  // EISDIR

// Files are read in order with Read, or, with readsAtOffsets, also at any
// offset with ReadAt from any thread, as a plain file on disk is: the file
// services then read them ahead.
class MemoryFileSystem final : public FileSystem {
 public:
  // Names are matched byte for byte.
  void AddFile(const std::string& name, std::string contents);
  // Opening the name fails with 21.
  void AddDirectory(const std::string& name);
  // Opening the name fails with `error`.
  void AddUnopenable(const std::string& name, IoError error);
  // The size Size reports for the file, bigger than its contents when the
  // file is to look cut short after the opening.
  void SetReportedSize(const std::string& name, std::uint64_t size);

  IoError Open(const BoundedText& name, int& handle) override;
  IoError Read(int handle, void* buffer, std::size_t count, std::size_t& got) override;
  IoError Size(int handle, std::uint64_t& size) override;
  IoError Seek(int handle, std::uint64_t offset) override;
  IoError Close(int handle) override;
  bool ReadsAtOffsets(int handle) override;
  // Size and a version that changes with every AddFile or Touch of the name.
  bool Stamp(int handle, FileStamp& stamp) override;
  // The file changed: a new version, same contents.
  void Touch(const std::string& name);
  IoError ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override;

  // Read calls give at most this many bytes each; 0: as many as asked for.
  std::size_t maxPiece = 0;
  // The failReadCall-th Read call (counted from 1, over all handles) fails
  // with failReadError; 0: none fails.
  int failReadCall = 0;
  IoError failReadError = kIoFailure;

  bool readsAtOffsets = false;
  // ReadAt calls give at most this many bytes each; 0: as many as asked for.
  std::size_t maxPieceAt = 0;
  // The first `faults` reads of either kind that touch byte `faultAt` fail
  // with kIoFailure.
  std::uint64_t faultAt = ~std::uint64_t{0};
  std::atomic<int> faults{0};
  std::atomic<int> readsAt{0};
  // Bytes handed out by Read and ReadAt together.
  std::atomic<std::uint64_t> bytesRead{0};

  int opens = 0;
  int reads = 0;
  int seeks = 0;
  int closes = 0;
  int OpenHandles() const;

 private:
  struct Entry {
    std::string contents;
    IoError openError = kIoOk;
    bool sizeGiven = false;
    std::uint64_t reportedSize = 0;
    std::int64_t version = 0;
  };
  struct Handle {
    Entry* entry = nullptr;
    std::uint64_t offset = 0;
    bool open = false;
  };
  // The entry behind an open handle, and its offset; under the lock.
  Handle* Find(int handle);
  IoError Copy(const Entry& entry, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got);

  std::map<std::string, Entry> entries_;
  // ReadAt looks handles up from other threads while Open adds them.
  mutable std::mutex handlesLock_;
  std::vector<Handle> handles_;
};

enum class FileOp {
  kOpenText,
  kReadLine,
  kTextAtEnd,
  kCloseText,
  kOpenBytes,
  kReadByte,
  kBytesAtEnd,
  kBytePosition,
  kSeekBytes,
  kCloseBytes,
};
inline constexpr int kFileOpCount = 10;

// Passes every call on to `inner`, except the one chosen call of an
// operation, which fails with the chosen error without reaching `inner` (a
// line read gives an empty line then; other results stay unchanged).
class FailingFileService final : public FileService {
 public:
  explicit FailingFileService(FileService& inner) : inner_(inner) {}

  // The nth call of `op` (counted from 1 since this service was made) fails
  // once with `error`. One such fault can be armed per operation.
  void FailCall(FileOp op, int nth, IoError error);
  // Calls of `op` so far, the failed one included.
  int Calls(FileOp op) const { return calls_[static_cast<int>(op)]; }
  // Runs just before the byte file is opened: the file may change there.
  std::function<void()> beforeOpenBytes;

  IoError OpenText(const BoundedText& name) override;
  IoError ReadLine(BoundedText& line) override;
  IoError TextAtEnd(bool& atEnd) override;
  std::uint64_t TextOffset() override { return inner_.TextOffset(); }
  IoError CloseText() override;

  IoError OpenBytes(const BoundedText& name) override;
  IoError ReadByte(std::uint8_t& byte) override;
  IoError BytesAtEnd(bool& atEnd) override;
  IoError BytePosition(std::uint64_t& position) override;
  IoError SeekBytes(std::uint64_t position) override;
  IoError CloseBytes() override;

  // Nothing at hand while a fault is armed for a single read or end test of
  // that file, so that a bulk reader goes through the single calls and
  // meets it.
  BufferedBlock Buffered(FileKind kind) override;
  void Consume(FileKind kind, std::size_t count) override;

 private:
  struct Fault {
    int nth = 0;
    IoError error = kIoOk;
  };
  // Counts the call; gives the armed error if this is the chosen one.
  IoError Count(FileOp op);
  bool Armed(FileOp op) const;

  FileService& inner_;
  int calls_[kFileOpCount] = {};
  Fault faults_[kFileOpCount] = {};
};

}  // namespace vekshow::testing
