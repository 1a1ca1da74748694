// The digest of a picture's pixels, by which a report finds the files that
// hold the same picture: the levels of its rows, one byte (0 to 3) a pixel,
// each row as wide as the format, top to bottom, read as the viewer reads
// them (a row of a wrong length is a black row). The hash itself is the
// host's (a well-kept SHA-256), handed in through PixelDigest.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/vek_reader.h"
#include "platform/files/files.h"

namespace vekconv {

class PixelDigest {
 public:
  virtual ~PixelDigest() = default;
  virtual void Add(const std::uint8_t* bytes, std::size_t count) = 0;
  // The digest of everything added, in lower-case hex; the digest starts
  // afresh.
  virtual std::string Finish() = 0;
};

// A digest's bytes in lower-case hex, as Finish gives them.
std::string HexOfDigest(const std::uint8_t* bytes, std::size_t count);

// Reads the picture that `files` opens, every row one by one, into
// `digest`. The reading's outcome: accepted, with the rows of a wrong length
// counted, or why not.
vekshow::PictureOutcome DigestPicture(vekshow::FileSystem& files, PixelDigest& digest, const std::atomic<bool>& cancel);

}  // namespace vekconv
