// SPDX-License-Identifier: MIT
// QImageReader opening a VEK picture from its file through the built
// plug-in, against the same picture as vekconv's PNG through Qt's own PNG
// reader (loader_bench.h); built for Qt 5 and for Qt 6.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include "loader_bench.h"

namespace {

std::size_t OpenFile(const char* path) {
  QImageReader reader(QString::fromLocal8Bit(path));
  const QImage image = reader.read();
  return image.isNull() ? 0 : static_cast<std::size_t>(image.sizeInBytes());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setLibraryPaths({VEK_QT_PLUGINS});
  QCoreApplication application(argc, argv);
  return vekbench::Run(argc, argv, OpenFile, OpenFile, VEKSHOW_SOURCE_DIR "/fuzz/seeds/lines.vek");
}
