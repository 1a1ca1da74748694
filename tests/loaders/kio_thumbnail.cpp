// SPDX-License-Identifier: MIT
// A thumbnail made the way Dolphin makes one: KIO's preview job, with
// kio-extras' image thumbnailer ("imagethumbnail", which reads pictures
// through Qt's image plug-ins), for one file.
//   kio_thumbnail FILE SIZE OUT.png
// Exit 0 with the thumbnail written, 1 when KIO made none.
#include <KFileItem>
#include <KIO/PreviewJob>
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: kio_thumbnail FILE SIZE OUT.png\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[3]);
  const int size = QString::fromLocal8Bit(argv[2]).toInt();
  KFileItem item(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
  const QStringList plugins{QStringLiteral("imagethumbnail")};
  KIO::PreviewJob* job = KIO::filePreview(KFileItemList{item}, QSize(size, size), &plugins);
  // Made afresh, not taken from or put into a cache.
  job->setScaleType(KIO::PreviewJob::Scaled);
  int code = 1;
  QObject::connect(job, &KIO::PreviewJob::gotPreview, [&](const KFileItem&, const QPixmap& preview) {
    std::printf("%s: %s, %dx%d\n", qPrintable(item.url().toLocalFile()), qPrintable(item.mimetype()), preview.width(),
                preview.height());
    code = preview.save(out, "PNG") ? 0 : 1;
  });
  QObject::connect(job, &KIO::PreviewJob::failed, [&](const KFileItem&) {
    std::fprintf(stderr, "no thumbnail of %s (%s)\n", qPrintable(item.url().toLocalFile()),
                 qPrintable(item.mimetype()));
  });
  QObject::connect(job, &KJob::result, &application, &QCoreApplication::quit);
  QTimer::singleShot(60000, &application, &QCoreApplication::quit);
  application.exec();
  return code;
}
