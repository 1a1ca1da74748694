/*
 * Serves one fixed path through the reader's file system interface: Open turns the path into a
 * descriptor, and the other calls pass that descriptor on without looking at the path again.
 */
#include "vekconv/linux/path_files.h"

#include <fcntl.h>

#include "host/common/file_descriptors.h"

namespace vekconv {

using vekshow::IoError;

IoError PathFileSystem::Open(const vekshow::BoundedText&, int& handle) {
  // AT_FDCWD resolves a relative path against the working directory at each Open, so that
  // directory must not change between opens.
  return vekshow::OpenForReading(AT_FDCWD, path_.c_str(), handle);
}

IoError PathFileSystem::Read(int handle, void* buffer, std::size_t count, std::size_t& got) {
  return vekshow::ReadDescriptor(handle, buffer, count, got);
}

IoError PathFileSystem::Size(int handle, std::uint64_t& size) { return vekshow::DescriptorSize(handle, size); }

IoError PathFileSystem::Seek(int handle, std::uint64_t offset) { return vekshow::SeekDescriptor(handle, offset); }

// No handle is kept here, so the caller has to close each one it opened.
IoError PathFileSystem::Close(int handle) { return vekshow::CloseDescriptor(handle); }

bool PathFileSystem::Stamp(int handle, vekshow::FileStamp& stamp) { return vekshow::StampDescriptor(handle, stamp); }

bool PathFileSystem::ReadsAtOffsets(int handle) { return vekshow::IsPlainFile(handle); }

IoError PathFileSystem::ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  return vekshow::ReadDescriptorAt(handle, offset, buffer, count, got);
}

}  // namespace vekconv
