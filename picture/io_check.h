// The reader's file operations are tested as soon as they return: a failed
// one ends the run with the fatal I/O error report on standard output,
//   Runtime error NNN at SSSS:OOOO.
// where NNN is the error number and SSSS:OOOO names the operation's site in
// the reader. The sites' numbers are fixed here once and for all, so a
// report means the same thing in every build.
#pragma once

#include <cstdint>

#include "app/viewer.h"

namespace vekshow {

// SSSS is the reader unit, OOOO the operation within it.
enum class IoSite : std::uint32_t {
  // Run control: the existence test's close.
  ExistenceClose = 0x0001'0001,

  // The text reader.
  HeaderOpen = 0x0002'0001,
  MarkerLineRead = 0x0002'0002,
  MarkerEndTest = 0x0002'0003,
  HeaderEndTest = 0x0002'0004,
  HeaderLineRead = 0x0002'0005,
  ProbeLineRead = 0x0002'0006,
  ProbeClose = 0x0002'0007,
  ReopenText = 0x0002'0008,
  HeaderReread = 0x0002'0009,
  RowLineRead = 0x0002'000A,
  RowEndTest = 0x0002'000B,
  TextClose = 0x0002'000C,

  // The byte reader of unbroken rows.
  UnbrokenTextClose = 0x0003'0001,
  ByteOpen = 0x0003'0002,
  HeaderSeek = 0x0003'0003,
  ChunkByteRead = 0x0003'0004,
  ChunkEndTest = 0x0003'0005,
  RowBytesEndTest = 0x0003'0006,
  ByteClose = 0x0003'0007,
};

// Notes a failure without testing: it stays pending for the next test.
inline void NoteIo(Viewer& viewer, IoError result) {
  if (result != kIoOk) viewer.ioStatus = result;
}

[[noreturn]] void ReportIoError(Viewer& viewer, IoError error, IoSite site);

// Tests the operation just done, and any failure still pending.
inline void CheckIo(Viewer& viewer, IoError result, IoSite site) {
  NoteIo(viewer, result);
  if (viewer.ioStatus != kIoOk) ReportIoError(viewer, viewer.ioStatus, site);
}

}  // namespace vekshow
