// SPDX-License-Identifier: MIT
// The Qt image plug-in inside QImageReader (built for Qt 5 and for Qt 6 from
// this one source): read from a file, a buffer, a sequential device of the
// test's own that hands out its bytes in pieces, and a process's output, a
// picture gives vekconv's pixels as Qt's own PNG reader reads them; a bad
// file is a reader error, with the viewer's verdict in the log; the reader's
// allocation limit holds.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "loader_pictures.h"

namespace {

using vekloaders::GoodPictures;
using vekloaders::HostileFiles;
using vekloaders::ScratchFolder;

// What the plug-in wrote to the log last.
QString lastWarning;

void KeepWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && context.category != nullptr && QByteArray(context.category) == "vek.imageformat")
    lastWarning = message;
  else
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

// A device that cannot seek and hands out its bytes in pieces of random
// sizes, as a pipe or a socket does.
class PieceDevice : public QIODevice {
 public:
  PieceDevice(const std::string& bytes, unsigned seed) : bytes_(bytes), random_(seed) { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return static_cast<qint64>(bytes_.size() - at_) + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* data, qint64 most) override {
    const std::size_t piece =
        std::min<std::size_t>({static_cast<std::size_t>(most), 1 + random_() % 5000, bytes_.size() - at_});
    std::memcpy(data, bytes_.data() + at_, piece);
    at_ += piece;
    return static_cast<qint64>(piece);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  std::mt19937 random_;
};

QImage Greys(const QImage& image) { return image.convertToFormat(QImage::Format_Grayscale8); }

struct Read {
  QImage image;
  QByteArray format;
  QImageReader::ImageReaderError error = QImageReader::UnknownError;
  QString warning;
};

Read ReadFrom(QImageReader& reader) {
  lastWarning.clear();
  Read read;
  // What the reader took the device for, before the reading moves it on.
  read.format = reader.format();
  read.image = reader.read();
  read.error = reader.error();
  read.warning = lastWarning;
  return read;
}

// The picture through each kind of device: a file by its name (found by
// its suffix), a buffer (found by its content), the pieces of a sequential
// device and a process's output (both named "vek", as a host that reads a
// stream knows its type: Qt's other plug-ins may take bytes of a short one
// while they look at its content).
std::vector<std::pair<std::string, Read>> ReadEveryWay(const std::filesystem::path& file, const std::string& bytes,
                                                       const QByteArray& format = QByteArray()) {
  std::vector<std::pair<std::string, Read>> reads;
  {
    QImageReader reader(QString::fromStdString(file.string()), format);
    reads.emplace_back("a file", ReadFrom(reader));
  }
  {
    QByteArray data(bytes.data(), static_cast<int>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reads.emplace_back("a buffer", ReadFrom(reader));
  }
  {
    PieceDevice device(bytes, static_cast<unsigned>(bytes.size()));
    QImageReader reader(&device, "vek");
    reads.emplace_back("a sequential device", ReadFrom(reader));
  }
  {
    QProcess process;
    process.start("cat", {QString::fromStdString(file.string())}, QIODevice::ReadOnly);
    process.waitForStarted();
    QImageReader reader(&process, "vek");
    reads.emplace_back("a process", ReadFrom(reader));
    process.waitForFinished();
  }
  return reads;
}

TEST(QtReader, GivesVekconvsPixelsFromEveryKindOfDevice) {
  ScratchFolder scratch;
  for (const auto& picture : GoodPictures()) {
    SCOPED_TRACE(picture.name);
    std::filesystem::path vek, png;
    ASSERT_TRUE(vekloaders::WriteWithVekconvsPng(scratch.path, picture.bytes, vek, png));
    const QImage expected = Greys(QImage(QString::fromStdString(png.string()), "png"));
    ASSERT_FALSE(expected.isNull());
    for (const auto& [way, read] : ReadEveryWay(vek, picture.bytes)) {
      SCOPED_TRACE(way);
      EXPECT_EQ(read.format, "vek");
      EXPECT_EQ(read.warning, "");
      EXPECT_EQ(read.image.format(), QImage::Format_Grayscale8);
      EXPECT_TRUE(read.image == expected);
    }
  }
}

TEST(QtReader, RefusesABadFileWithTheViewersVerdict) {
  ScratchFolder scratch;
  std::vector<vekloaders::HostileFile> files = HostileFiles();
  files.push_back({"a header and eop: no rows", "//vkpic\r\nSOP4\r\neop\r\n", VEK_OK});
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const auto path = scratch.path / "kaputt.vek";
    vekloaders::WriteFile(path, file.bytes);
    for (const auto& [way, read] : ReadEveryWay(path, file.bytes, "vek")) {
      SCOPED_TRACE(way);
      EXPECT_TRUE(read.image.isNull());
      EXPECT_EQ(read.error, QImageReader::InvalidDataError);
      if (file.status == VEK_ERROR_LIMIT) {
        EXPECT_TRUE(read.warning.contains("too big")) << read.warning.toStdString();
      } else if (file.status == VEK_OK) {
        EXPECT_EQ(read.warning, "the picture has no rows");
      } else {
        // A file's name is the viewer's too.
        const std::string name = way == "a file" ? path.string() : std::string();
        EXPECT_EQ(read.warning.toStdString(), vekloaders::ViewerLine(file.bytes, name.c_str()));
      }
    }
  }
  lastWarning.clear();
  const QImage refused = QImage::fromData(QByteArray("//vkpic\r\nSOP7\r\n"), "vek");
  EXPECT_TRUE(refused.isNull());
  EXPECT_EQ(lastWarning, "Ungültiges VEK-Format: sop7 !");
}

TEST(QtReader, IsFoundByItsNameTypeAndContent) {
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("vek"));
  EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-vek"));
  const std::string mond = vekloaders::ReadFile(std::filesystem::path(VEKSHOW_SOURCE_DIR) / "examples" / "mond.vek");
  QByteArray data(mond.data(), static_cast<int>(mond.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  EXPECT_EQ(QImageReader::imageFormat(&buffer), "vek");
  EXPECT_EQ(buffer.pos(), 0);
  PieceDevice pieces(mond, 3);
  EXPECT_EQ(QImageReader::imageFormat(&pieces), "vek");
  QImageReader fromPieces(&pieces);
  EXPECT_EQ(fromPieces.read().size(), QSize(280, 300));
  QByteArray text("Notizen\r\nzum //vkpic\r\n");
  QBuffer notes(&text);
  notes.open(QIODevice::ReadOnly);
  EXPECT_NE(QImageReader::imageFormat(&notes), "vek");

  // The size, from a device that seeks, without reading the picture.
  QImageReader reader(QString(VEKSHOW_SOURCE_DIR) + "/examples/mond.vek");
  EXPECT_EQ(reader.size(), QSize(280, 300));
  EXPECT_EQ(reader.imageFormat(), QImage::Format_Grayscale8);
  EXPECT_FALSE(reader.read().isNull());
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
TEST(QtReader, KeepsToTheReadersAllocationLimit) {
  ScratchFolder scratch;
  std::string rows;
  for (int y = 0; y < 3800; ++y) rows += vekshow::testing::UniformRow(5, static_cast<char>('0' + y % 4)) + "\r\n";
  // 280 x 3800, which Qt counts at four bytes a pixel: 4.06 MiB.
  const std::string tall = "//vkpic\r\nSOP5\r\n" + rows;
  const auto path = scratch.path / "hoch.vek";
  vekloaders::WriteFile(path, tall);
  const int limit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(4);
  for (const auto& [way, read] : ReadEveryWay(path, tall)) {
    SCOPED_TRACE(way);
    EXPECT_TRUE(read.image.isNull());
  }
  QImageReader::setAllocationLimit(5);
  for (const auto& [way, read] : ReadEveryWay(path, tall)) {
    SCOPED_TRACE(way);
    EXPECT_EQ(read.image.size(), QSize(280, 3800)) << read.warning.toStdString();
  }
  QImageReader::setAllocationLimit(limit);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // The built plug-in, and none installed; with VEK_TEST_INSTALLED set,
  // the installed package's, where Qt looks for its plug-ins.
  if (qEnvironmentVariableIsEmpty("VEK_TEST_INSTALLED")) {
    qputenv("QT_PLUGIN_PATH", VEK_QT_PLUGINS);
    QCoreApplication::setLibraryPaths({VEK_QT_PLUGINS});
  }
  QCoreApplication application(argc, argv);
  qInstallMessageHandler(KeepWarning);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
