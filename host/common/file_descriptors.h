// Reading a file by its POSIX descriptor, as the file services expect it:
// failures as error numbers, reads begun again after a signal, the file's
// size and stamp. The viewer's file system and the converter's both stand
// on it; only how they find a file differs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console/break_key.h"
#include "platform/files/files.h"

namespace vekshow {

// The error number of the call that just failed, as the file services
// report it (EIO for one that does not fit).
IoError LastIoError();

// Opens `name` in the directory `dirFd` (AT_FDCWD: the working directory)
// for reading, without waiting for a FIFO's writer; a directory fails with
// EISDIR. Reads on the descriptor wait for data as usual.
IoError OpenForReading(int dirFd, const char* name, int& handle);

// The break key watched while a read waits: pressed, `onBreak` ends the run.
struct BreakWatch {
  const BreakKey* key = nullptr;
  void (*onBreak)() = nullptr;
};

// One read at the file's position, or at `offset`; begun again when a
// signal cuts it short, the break key looked at before every try.
IoError ReadDescriptor(int fd, void* buffer, std::size_t count, std::size_t& got, const BreakWatch& watch = {});
IoError ReadDescriptorAt(int fd, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got,
                         const BreakWatch& watch = {});

// The size of a plain file; 0 for pipes and devices.
IoError DescriptorSize(int fd, std::uint64_t& size);
IoError SeekDescriptor(int fd, std::uint64_t offset);
IoError CloseDescriptor(int fd);
bool StampDescriptor(int fd, FileStamp& stamp);
// Plain files are read at offsets; pipes and devices in order.
bool IsPlainFile(int fd);

// The cores this process may run on, for the threads that read ahead and
// the converter's workers.
int CoresToUse();

}  // namespace vekshow
