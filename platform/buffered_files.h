// The file services over the host's file system: one text file and one byte
// file open at a time, each read through a buffer of its own, so a line or a
// byte costs no system call of its own. Where the file system reads plain
// files at any offset, the blocks of a long file are read ahead on worker
// threads while the reader works through the block before.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "platform/bounded_text.h"
#include "platform/files.h"

namespace vekshow {

// An operation on a file that is not open.
inline constexpr IoError kIoFileNotOpen = 103;

// The files are read in blocks of this size.
inline constexpr std::size_t kFileBlockSize = 64 * 1024;

// The line ends of a text block as the bulk line skip needs them, found by
// the worker that read the block ahead while the block was at hand: the
// CRs in front of `end` (two bytes before the block's Ctrl-Z or its end),
// counted up to the start of every stride, the last of them, and the first
// few of them that end a line "eop" standing behind a CR or a CR LF.
struct LineIndex {
  static constexpr std::size_t kStride = 512;
  static constexpr int kMaxEops = 8;
  std::size_t end = 0;
  std::uint64_t crs = 0;
  std::size_t lastCr = 0;  // when there are any
  std::uint32_t crsBefore[kFileBlockSize / kStride + 1] = {};
  int eopCount = 0;  // beyond kMaxEops only the first are listed
  std::size_t eops[kMaxEops] = {};
};

// What a worker finds out about a block it has read.
struct BlockNotes {
  std::size_t ctrlZ = 0;      // the text file's first Ctrl-Z, or the block's length
  std::size_t lineBreak = 0;  // text: the first CR in front of ctrlZ, or ctrlZ;
                              // bytes: the first CR or LF, or the block's length
  LineIndex lines;            // the text file only
};

using BlockNoter = void (*)(const unsigned char* data, std::size_t got, BlockNotes& notes);

// Reads the blocks of one open file, from a given offset on and in order,
// ahead of its reader: worker threads read them into a small ring of
// buffers while the reader has the one before. The reader takes them one
// at a time; a block stays as it is until the reader takes the next one,
// or starts reading ahead again after a stop. The threads hand the blocks
// over without a lock and wait for each other by spinning a little, then
// sleeping a little: a thread the host wakes would mostly come too late for
// a block that takes microseconds to read.
class ReadAhead {
 public:
  static constexpr std::size_t kSlots = 8;
  static constexpr int kWorkers = 8;  // at most; fewer where the host has fewer cores
  static constexpr std::uint64_t kNoEnd = ~std::uint64_t{0};

  struct Block {
    unsigned char* data = nullptr;
    std::size_t got = 0;  // fewer than a whole block only where the data end
    IoError error = kIoOk;
    const BlockNotes* notes = nullptr;
  };

  // `slots` holds kSlots blocks of kFileBlockSize bytes.
  ReadAhead(FileSystem& files, unsigned char* slots) : files_(files), slots_(slots) {}
  ~ReadAhead() { Stop(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Reads from `offset` up to `end`, each block noted by `noter`; false when
  // no worker could be started. Nothing is read behind a block that fails or
  // falls short, or that holds a Ctrl-Z as the notes have it.
  bool Start(int handle, std::uint64_t offset, std::uint64_t end, BlockNoter noter);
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
    BlockNotes notes;
  };

  FileSystem& files_;
  unsigned char* const slots_;
  bool active_ = false;
  std::thread workers_[kWorkers];

  // Set up by Start while no worker runs.
  int handle_ = -1;
  std::uint64_t start_ = 0;
  std::uint64_t end_ = 0;
  BlockNoter noter_ = nullptr;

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

class BufferedFileService final : public FileService {
 public:
  static constexpr std::size_t kBufferSize = kFileBlockSize;

  explicit BufferedFileService(FileSystem& files) : files_(files) {}

  // Nothing is closed on destruction: the process end leaves that to the
  // host. Reading ahead stops.
  ~BufferedFileService() override = default;
  BufferedFileService(const BufferedFileService&) = delete;
  BufferedFileService& operator=(const BufferedFileService&) = delete;

  // Opening a file of a kind that is already open closes that one first; if
  // the close fails, its error is returned and nothing is opened. A close
  // that fails leaves the file closed all the same. Every operation on a
  // file that is not open fails with kIoFileNotOpen (a TextOffset there is
  // 0, buffered bytes there are none).
  IoError OpenText(const BoundedText& name) override;
  IoError ReadLine(BoundedText& line) override;
  IoError TextAtEnd(bool& atEnd) override;
  std::uint64_t TextOffset() override;
  IoError CloseText() override;

  // The size is taken at the opening. When the file turns out shorter than
  // that (cut short while open), its data ends where the reads stop giving
  // bytes: a read there fails with 100 and the file is at its end.
  IoError OpenBytes(const BoundedText& name) override;
  IoError ReadByte(std::uint8_t& byte) override;
  IoError BytesAtEnd(bool& atEnd) override;
  IoError BytePosition(std::uint64_t& position) override;
  IoError SeekBytes(std::uint64_t position) override;
  IoError CloseBytes() override;

  // Finds the line ends of a block in one sweep, or from the notes of the
  // worker that read it, and looks at the text of three-character lines
  // only; a line that runs into the next block goes through ReadLine and
  // TextAtEnd, so it meets a failing read where they would.
  LineSkip SkipLines(BoundedText& lastLine) override;

  std::size_t BufferedBytes(const std::uint8_t*& bytes) override;
  void ConsumeBuffered(std::size_t count) override;
  std::size_t BufferedBytesWithoutLineBreak() override;

  // How the line ends are looked for: the fastest the processor has, or a
  // chosen one (for tests and measurements); one the processor lacks falls
  // back to the next slower.
  enum class LineScan : std::uint8_t { kFastest, kPortable, kSse2, kAvx2 };
  void UseLineScan(LineScan scan);

 private:
  enum class AheadUser : std::uint8_t { kNone, kText, kBytes };

  IoError RefillText();
  IoError FillBytesAt(std::uint64_t position);
  bool InByteBuffer(std::uint64_t position) const;
  bool MayReadAhead(AheadUser user) const;
  void LeaveReadAhead(AheadUser user);

  FileSystem& files_;
  LineScan lineScan_ = LineScan::kFastest;

  // The text file: buffer[0, fill) holds the bytes from bufferOffset on,
  // consumed up to pos. limit is the first Ctrl-Z among them, or fill.
  // Nothing at or behind a Ctrl-Z is ever consumed, so pos <= limit. The
  // buffer is the file's own block when read here, or one of the blocks
  // read ahead, with its notes. All blocks are aligned so that the line
  // sweep's 64-byte windows never leave them.
  struct TextFile {
    bool open = false;
    int handle = -1;
    bool readsAhead = false;
    std::uint64_t fileOffset = 0;  // where the next Read of the file system starts
    std::uint64_t bufferOffset = 0;
    std::size_t pos = 0;
    std::size_t limit = 0;
    std::size_t fill = 0;
    const BlockNotes* notes = nullptr;
    // A read ahead that failed after some bytes: the next read fails.
    IoError pendingError = kIoOk;
    unsigned char* buffer = block;
    alignas(64) unsigned char block[kFileBlockSize];
  } text_;

  // The byte file: buffer[0, fill) holds the bytes from bufferOffset on, and
  // never any at or beyond the size. The byte just read is always among
  // them, so the step back by one byte behind a line stays in the buffer.
  struct ByteFile {
    bool open = false;
    int handle = -1;
    bool readsAhead = false;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    std::uint64_t fileOffset = 0;  // where the next Read of the file system starts
    std::uint64_t bufferOffset = 0;
    std::size_t fill = 0;
    const BlockNotes* notes = nullptr;
    // A read ahead that failed after some bytes: the next read from there fails.
    IoError pendingError = kIoOk;
    std::uint64_t pendingErrorAt = 0;
    unsigned char* buffer = block;
    alignas(64) unsigned char block[kFileBlockSize];
  } bytes_;

  // One file at a time reads ahead; in the viewer only one is read at a
  // time. Declared last, so that it stops before the blocks go.
  AheadUser aheadUser_ = AheadUser::kNone;
  alignas(64) unsigned char aheadBlocks_[ReadAhead::kSlots * kFileBlockSize];
  ReadAhead ahead_{files_, aheadBlocks_};
};

}  // namespace vekshow
