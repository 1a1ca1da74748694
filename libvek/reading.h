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
  class Sink;
  int Start(Facts& failure);
  int Failed(Facts& failure);

  Reading& reading_;
  const Facts& facts_;
  const std::atomic<bool>& cancel_;
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<vekshow::PictureReader> reader_;
  bool started_ = false;
  bool more_ = true;
  std::uint64_t next_ = 0;
};

// The picture's name as the viewer makes it of what the user gave: UTF-8
// to code page 437, cut to an argument's 126 characters, resolved.
void TakePictureName(const char* utf8, vekshow::BoundedText& name);

// The viewer's line for a status (code page 437), and its UTF-8.
std::string ViewerLine(const Facts& facts, const vekshow::BoundedText& name);
std::string Utf8OfCodePage437(const std::string& text);

}  // namespace vek
