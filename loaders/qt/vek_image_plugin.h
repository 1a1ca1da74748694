// SPDX-License-Identifier: MIT
// Qt's image plug-in for VEK pictures (Qt 5 and Qt 6 alike): QImageReader
// finds it by the format name "vek", by the suffix .vek or by the content,
// and reads the picture through libvek as the vekshow viewer reads it, as
// an 8-bit grey image.
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>

class VekHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage* image) override;
  bool supportsOption(ImageOption option) const override;
  QVariant option(ImageOption option) const override;

  // Whether the device's next bytes start a VEK picture, by the marker
  // line near their start; the device is not moved.
  static bool CanReadPicture(QIODevice* device);

 private:
  bool ReadFromStart(QImage* image);
  bool ReadAsItComes(QImage* image);
};

class VekImagePlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "vek.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
