// SPDX-License-Identifier: MIT
#include "vek_image_plugin.h"

#include <vek.h>

#include <QFileDevice>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QVariant>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

Q_LOGGING_CATEGORY(vekImages, "vek.imageformat")

// How long a sequential device may keep the reader waiting for its next
// bytes.
constexpr int kWaitForBytesMs = 30000;

// The most pixels a picture may have under the reader's allocation limit,
// which Qt counts at four bytes a pixel whatever the image's format; 0 is
// none.
std::uint64_t MaxPixels() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  const int limitMiB = QImageReader::allocationLimit();
#else
  // Qt 5 has no allocation limit of its image readers: there the plug-in
  // keeps to Qt 6's default.
  constexpr int limitMiB = 256;
#endif
  return limitMiB > 0 ? (static_cast<std::uint64_t>(limitMiB) << 20) / 4 : 0;
}

// A libvek handle that frees itself, its limits and name set for the
// device it reads.
class Picture {
 public:
  explicit Picture(QIODevice* device) : p(vek_new()) {
    if (p == nullptr) return;
    const std::uint64_t maxPixels = MaxPixels();
    vek_set_limits(p, INT_MAX, maxPixels, maxPixels);
    // A file's name goes into the viewer's messages.
    auto* file = qobject_cast<QFileDevice*>(device);
    if (file != nullptr) vek_set_name(p, file->fileName().toUtf8().constData());
  }
  ~Picture() { vek_free(p); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  vek_picture* p;
};

ptrdiff_t ReadDevice(void* user, void* buffer, size_t size) {
  const qint64 n = static_cast<QIODevice*>(user)->read(static_cast<char*>(buffer), static_cast<qint64>(size));
  return n < 0 ? -EIO : static_cast<ptrdiff_t>(n);
}

int64_t SeekDevice(void* user, int64_t offset, int whence) {
  auto* device = static_cast<QIODevice*>(user);
  if (whence == VEK_SEEK_CUR) offset += device->pos();
  if (whence == VEK_SEEK_END) offset += device->size();
  if (offset != device->pos() && (offset < 0 || !device->seek(offset))) return -EINVAL;
  return device->pos();
}

// The viewer's own line for its verdict; libvek's English text where the
// viewer has none (a limit, memory). QImageReader tells only that the
// data were bad, so the line goes to the log.
bool Refuse(vek_picture* p, int status) {
  const char* line = p != nullptr ? vek_message(p, VEK_TEXT_UTF8) : "";
  if (*line == '\0' || status == VEK_ERROR_LIMIT) line = p != nullptr ? vek_message(p, VEK_TEXT_ENGLISH) : "";
  if (*line == '\0') line = vek_status_text(status);
  qCWarning(vekImages, "%s", line);
  return false;
}

bool RefuseNoRows() {
  qCWarning(vekImages, "the picture has no rows");
  return false;
}

// The rows of a picture read as they come, in memory that becomes the
// image's: grown as the rows come, its untouched part never resident.
struct GrownRows {
  uchar* pixels = nullptr;
  std::size_t capacity = 0;
  std::size_t stride = 0;
  std::uint64_t rows = 0;

  static int Take(void* user, uint64_t row, const uint8_t* greys, uint32_t width) {
    auto& grown = *static_cast<GrownRows*>(user);
    grown.stride = width;
    const std::size_t needed = static_cast<std::size_t>(row + 1) * width;
    if (needed > grown.capacity) {
      std::size_t capacity = grown.capacity < (std::size_t{64} << 10) ? std::size_t{64} << 10 : grown.capacity * 2;
      if (capacity < needed) capacity = needed;
      void* more = std::realloc(grown.pixels, capacity);
      if (more == nullptr) return 1;
      grown.pixels = static_cast<uchar*>(more);
      grown.capacity = capacity;
    }
    std::memcpy(grown.pixels + static_cast<std::size_t>(row) * width, greys, width);
    grown.rows = row + 1;
    return 0;
  }
  static void Free(void* pixels) { std::free(pixels); }
};

}  // namespace

bool VekHandler::CanReadPicture(QIODevice* device) {
  if (device == nullptr) return false;
  for (;;) {
    const QByteArray start = device->peek(VEK_SNIFF_BYTES);
    bool whole = !device->isSequential() && device->size() - device->pos() <= start.size();
    // A sequential device hands out its bytes as they come: while they may
    // tell more, it is asked again, and once no more come they are all.
    if (!whole && device->isSequential() && start.size() < VEK_SNIFF_BYTES &&
        vek_sniff(start.constData(), static_cast<size_t>(start.size()), 0) == VEK_SNIFF_MORE) {
      if (device->bytesAvailable() > start.size() || device->waitForReadyRead(kWaitForBytesMs)) continue;
      whole = true;
    }
    const int sniffed = vek_sniff(start.constData(), static_cast<size_t>(start.size()), whole ? 1 : 0);
    // A marker line without a header is the viewer's "no VEK file": read,
    // it gives the viewer's message.
    return sniffed == VEK_SNIFF_PICTURE || sniffed == VEK_SNIFF_MARKER;
  }
}

bool VekHandler::canRead() const {
  if (!CanReadPicture(device())) return false;
  setFormat("vek");
  return true;
}

bool VekHandler::read(QImage* image) {
  if (device() == nullptr || image == nullptr) return false;
  return device()->isSequential() ? ReadAsItComes(image) : ReadFromStart(image);
}

// A device that seeks: libvek counts the rows first, so the image is made
// at its size once and the rows read into it.
bool VekHandler::ReadFromStart(QImage* image) {
  Picture picture(device());
  int status = picture.p != nullptr ? vek_open_stream(picture.p, ReadDevice, SeekDevice, device()) : VEK_ERROR_MEMORY;
  if (status != VEK_OK) return Refuse(picture.p, status);
  const QSize size(static_cast<int>(vek_width(picture.p)), static_cast<int>(vek_rows(picture.p)));
  if (size.height() == 0) return RefuseNoRows();
  QImage out;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  if (!QImageIOHandler::allocateImage(size, QImage::Format_Grayscale8, &out)) return false;
#else
  out = QImage(size, QImage::Format_Grayscale8);
  if (out.isNull()) return Refuse(picture.p, VEK_ERROR_MEMORY);
#endif
  status = vek_read_all(picture.p, out.bits(), static_cast<size_t>(out.bytesPerLine()), VEK_GREYS);
  if (status != VEK_OK) return Refuse(picture.p, status);
  *image = out;
  return true;
}

// A sequential device (a pipe, a process, a socket): its bytes are fed to
// libvek as they come, the rows decoded meanwhile, and the image made of
// them once the height is known at the end.
bool VekHandler::ReadAsItComes(QImage* image) {
  Picture picture(device());
  GrownRows grown;
  int status = picture.p != nullptr ? vek_feed_begin(picture.p, VEK_GREYS, GrownRows::Take, &grown) : VEK_ERROR_MEMORY;
  static constexpr qint64 kPiece = qint64{64} * 1024;
  char piece[kPiece];
  while (status == VEK_OK) {
    const qint64 n = device()->read(piece, kPiece);
    if (n > 0) {
      status = vek_feed(picture.p, piece, static_cast<size_t>(n));
    } else if (n < 0 || !device()->waitForReadyRead(kWaitForBytesMs)) {
      status = vek_feed_end(picture.p);
      break;
    }
  }
  if (status != VEK_OK || grown.rows == 0) {
    GrownRows::Free(grown.pixels);
    return status != VEK_OK ? Refuse(picture.p, status) : RefuseNoRows();
  }
  void* fitted = std::realloc(grown.pixels, static_cast<std::size_t>(grown.rows) * grown.stride);
  if (fitted != nullptr) grown.pixels = static_cast<uchar*>(fitted);
  *image = QImage(grown.pixels, static_cast<int>(grown.stride), static_cast<int>(grown.rows),
                  static_cast<int>(grown.stride), QImage::Format_Grayscale8, GrownRows::Free, grown.pixels);
  return true;
}

bool VekHandler::supportsOption(ImageOption option) const { return option == Size || option == ImageFormat; }

// The size of a picture on a device that seeks, its rows counted without
// reading them (the device is left where it stood); none for a sequential
// device, whose bytes could not be read again.
QVariant VekHandler::option(ImageOption option) const {
  if (option == ImageFormat) return QImage::Format_Grayscale8;
  if (option != Size || device() == nullptr || device()->isSequential()) return {};
  const qint64 at = device()->pos();
  Picture picture(device());
  const bool open = picture.p != nullptr && vek_open_stream(picture.p, ReadDevice, SeekDevice, device()) == VEK_OK;
  device()->seek(at);
  if (!open) return {};
  return QSize(static_cast<int>(vek_width(picture.p)), static_cast<int>(vek_rows(picture.p)));
}

QImageIOPlugin::Capabilities VekImagePlugin::capabilities(QIODevice* device, const QByteArray& format) const {
  if (format == "vek") return CanRead;
  if (!format.isEmpty()) return {};
  if (device != nullptr && device->isReadable() && VekHandler::CanReadPicture(device)) return CanRead;
  return {};
}

QImageIOHandler* VekImagePlugin::create(QIODevice* device, const QByteArray& format) const {
  auto* handler = new VekHandler;
  handler->setDevice(device);
  handler->setFormat(format);
  return handler;
}
