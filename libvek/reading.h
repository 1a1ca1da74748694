// SPDX-License-Identifier: MIT
// libvek's one door into the picture core: every call of the viewer's
// reader, its verdicts and its messages goes through here, so the rows are
// exactly those the viewer reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libvek/picture_source.h"
#include "picture/vek_reader.h"
#include "platform/files/buffered_files.h"
#include "platform/files/files.h"
#include "platform/text/bounded_text.h"

namespace vek {

// What the reader made of a picture: the viewer's verdict as libvek's
// status, and the picture's facts.
struct Facts {
  int status = 0;
  std::int16_t format = 0;
  std::uint64_t rows = 0;
  bool unbroken = false;
  bool terminated = false;
  std::uint64_t leadingLines = 0;
  std::uint64_t leadingSize = 0;
  // The reading's own outcome, for the viewer's line (a failed file
  // operation's error number and where the reader met it).
  vekshow::PictureOutcome outcome;
};

// The file services over one picture's file system, for the readings of it.
struct Reading {
  explicit Reading(vekshow::FileSystem& files) : service(files) {}
  vekshow::BufferedFileService service;
  vekshow::BoundedText name = vekshow::MakeText("VEK");
};

// The first reading: the verdict and the facts, the rows counted in bulk.
Facts CountPicture(Reading& reading, const std::atomic<bool>& cancel);

// vek_sniff's answer on the first bytes of a file.
int SniffPicture(const std::uint8_t* data, std::size_t size, bool complete);

// The reader's row texts as a row of levels or greys.
class RowDecoder;

// The rows read again from the start, one at a time, as levels or greys.
class RowReading {
 public:
  RowReading(Reading& reading, const Facts& facts, const std::atomic<bool>& cancel);
  ~RowReading();
  RowReading(const RowReading&) = delete;
  RowReading& operator=(const RowReading&) = delete;

  // The next row into `out` (the picture's width in bytes); VEK_OK or a
  // status, with the failure's facts in `failure`.
  int Next(std::uint8_t* out, bool greys, Facts& failure);
  std::uint64_t NextRow() const { return next_; }
  // The rows of a wrong length among those read.
  std::uint64_t WrongRows() const;

 private:
  int Start(Facts& failure);
  int Failed(Facts& failure);

  Reading& reading_;
  const Facts& facts_;
  const std::atomic<bool>& cancel_;
  std::unique_ptr<RowDecoder> sink_;
  std::unique_ptr<vekshow::PictureReader> reader_;
  bool started_ = false;
  bool more_ = true;
  std::uint64_t next_ = 0;
};

// Where the rows of a picture handed over a piece at a time go, top to
// bottom, each once; false stops the reading.
class FedRows {
 public:
  virtual ~FedRows() = default;
  virtual bool TakeRow(std::uint64_t row, const std::uint8_t* pixels, std::uint32_t width) = 0;
};

// A picture handed over a piece at a time. Each piece goes on with the
// reading as far as the bytes at hand take it: the header once it is all
// there, then every row whose bytes have all come, to `rows`; the bytes of
// the rows read are let go. A step that needs a byte not yet here is
// undone and taken again when more have come (once the bytes waiting have
// doubled, so a long line is not read again for every piece), so every
// verdict and row is the one the reader gives on the whole file.
class FeedReading {
 public:
  struct Limits {
    std::uint64_t rows = 0;    // the picture's rows (0: none)
    std::uint64_t pixels = 0;  // its width times its rows
    std::uint64_t kept = 0;    // the bytes held at once, waiting for the rest of a step
  };

  FeedReading(const vekshow::BoundedText& name, const std::atomic<bool>& cancel, bool greys, Limits limits,
              FedRows& rows);
  ~FeedReading();
  FeedReading(const FeedReading&) = delete;
  FeedReading& operator=(const FeedReading&) = delete;

  // VEK_OK while the picture may still be one the viewer shows; else its
  // verdict, VEK_ERROR_LIMIT, VEK_ERROR_CANCELLED or VEK_ERROR_MEMORY, the
  // same for every piece after it. Bytes behind the rows' end are ignored.
  int Add(const std::uint8_t* data, std::size_t size);
  // No bytes follow: the rest of the picture is read, its verdict given.
  int End();

  // The facts so far: the format once the header is read, the rows handed
  // over; a failure's outcome for the viewer's line.
  const Facts& facts() const { return facts_; }
  bool HeaderRead() const { return headerRead_; }
  // Which limit a VEK_ERROR_LIMIT passed.
  enum class Passed : std::uint8_t { kNone, kRows, kPixels, kKept };
  Passed LimitPassed() const { return passed_; }
  std::uint64_t WrongRows() const { return wrongRows_; }

 private:
  int Step();
  int ReadFedHeader();
  int ReadFedRows();
  int Decide(int status);

  FedBytes bytes_;
  Reading reading_;
  const std::atomic<bool>& cancel_;
  Limits limits_;
  FedRows& rows_;
  std::unique_ptr<RowDecoder> decoder_;
  std::vector<std::uint8_t> row_;
  bool greys_;
  Facts facts_;
  bool headerRead_ = false;
  bool decided_ = false;
  std::uint64_t maxRows_ = 0;
  std::uint64_t wrongRows_ = 0;
  // A failure the byte reader met behind the header but has not tested yet.
  vekshow::IoError pendingIo_ = vekshow::kIoOk;
  std::size_t stepAt_ = 0;
  Passed passed_ = Passed::kNone;
};

// The picture's name as the viewer makes it of what the user gave: UTF-8
// to code page 437, cut to an argument's 126 characters, resolved.
void TakePictureName(const char* utf8, vekshow::BoundedText& name);

// The viewer's line for a status (code page 437), and its UTF-8.
std::string ViewerLine(const Facts& facts, const vekshow::BoundedText& name);
std::string Utf8OfCodePage437(const std::string& text);

}  // namespace vek
