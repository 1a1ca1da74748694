// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// The file services over the host's file system: one text file and one byte
// file open at a time, each read through a block buffer of its own, so a
// line or a byte costs no system call of its own. Where the file system
// reads plain files at any offset, the blocks of a long file are read ahead
// on worker threads while the reader works through the block before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/files.h"
#include "platform/files/line_scan.h"
#include "platform/files/read_ahead.h"
#include "platform/text/bounded_text.h"

namespace vekshow {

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
  // 0, and nothing is at hand).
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

  // A block read here is noted when it is first asked for; one read ahead
  // was noted by the thread that read it.
  //
  // A stretch of the file that the text file's reading passed through
  // whole, and found to hold no line break at all, is not read again by the
  // byte file when the file is the same and unchanged (its stamp): there it
  // is handed over without its bytes. So an unbroken picture, whose probe
  // line runs through the whole file, is read once.
  BufferedBlock Buffered(FileKind kind) override;
  void Consume(FileKind kind, std::size_t count) override;

  void UseByteScan(ByteScan scan);
  // The cores the process may use, for the number of threads that read
  // ahead.
  void UseCores(int cores) { ahead_.UseCores(cores); }

 private:
  enum class AheadUser : std::uint8_t { kNone, kText, kBytes };

  // One open file and the block of it at hand: buffer[0, fill) holds the
  // bytes from bufferOffset on. The buffer is the file's own block when read
  // here, or one of the blocks read ahead, with its marks.
  struct FileBuffer {
    bool open = false;
    int handle = -1;
    bool readsAhead = false;
    std::uint64_t fileOffset = 0;  // where the next Read of the file system starts
    std::uint64_t bufferOffset = 0;
    std::size_t fill = 0;
    // The block's notes: the own ones or a slot's.
    const BlockNotes* notes = nullptr;
    // A read ahead that failed after some bytes: the next read from there
    // fails.
    IoError pendingError = kIoOk;
    std::uint64_t pendingErrorAt = 0;
    unsigned char* buffer = block;
    alignas(64) unsigned char block[kFileBlockSize];
    BlockNotes ownNotes;
  };

  // A stretch [from, to) of the text file read through whole, without a CR
  // or LF in it, and the stamp of the file it was read from.
  struct Sight {
    bool valid = false;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    FileStamp stamp;
  };
  void NoteSight(std::uint64_t from, std::uint64_t to);

  IoError OpenFile(FileBuffer& file, AheadUser user, const BoundedText& name);
  IoError CloseFile(FileBuffer& file, AheadUser user);
  // Hands the next block read ahead to `file`, for both files alike; false
  // when reading ahead had none (then it has stopped) or it failed (`error`).
  bool TakeBlockReadAhead(FileBuffer& file, IoError& error);
  // Reads `want` bytes from file.bufferOffset into the file's own block.
  IoError ReadOwnBlock(FileBuffer& file, std::size_t want);
  const BlockNotes* Note(FileBuffer& file, FileKind kind);
  IoError RefillText();
  IoError FillBytesAt(std::uint64_t position);
  bool InByteBuffer(std::uint64_t position) const;
  bool MayReadAhead(AheadUser user) const;
  void LeaveReadAhead(AheadUser user);

  FileSystem& files_;
  BlockNoter textNoter_ = ChooseBlockNoter(ByteScan::kFastest, FileKind::kText);
  BlockNoter byteNoter_ = ChooseBlockNoter(ByteScan::kFastest, FileKind::kBytes);

  // The text file, consumed up to pos; limit is the block's first Ctrl-Z,
  // or fill. Nothing at or behind a Ctrl-Z is ever consumed, so
  // pos <= limit.
  FileBuffer text_;
  std::size_t textPos_ = 0;
  std::size_t textLimit_ = 0;
  bool textStamped_ = false;
  FileStamp textStamp_;
  Sight sight_;

  // The byte file: the buffer never holds bytes at or beyond the size, and
  // the byte just read is always in it, so the step back by one byte behind
  // a line stays in the buffer.
  FileBuffer bytes_;
  std::uint64_t byteSize_ = 0;
  std::uint64_t bytePosition_ = 0;
  // Whether the sight is the byte file's own: same file, unchanged.
  bool sightShared_ = false;

  // One file at a time reads ahead; in the viewer only one is read at a
  // time. Declared last, so that it stops before the blocks go.
  AheadUser aheadUser_ = AheadUser::kNone;
  alignas(64) unsigned char aheadBlocks_[ReadAhead::kSlots * kFileBlockSize];
  ReadAhead ahead_{files_, aheadBlocks_};
};

}  // namespace vekshow
