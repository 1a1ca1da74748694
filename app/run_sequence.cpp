#include "app/run_sequence.h"

#include "picture/picture_name.h"
#include "picture/vek_reader.h"
#include "platform/screen/egavga_driver.h"
#include "render/caption.h"

namespace vekshow {

namespace {

bool IsEgaOrVga(std::int16_t adapter) {
  return adapter == kDriverEga || adapter == kDriverEga64 || adapter == kDriverEgaMono || adapter == kDriverVga;
}

void WriteLine(Console& console, const char* text) {
  console.WriteLiteral(text);
  console.WriteLineEnd();
}

[[noreturn]] void ExitNoEgaVga(Viewer& viewer) {
  Console& console = viewer.platform.console;
  WriteLine(console, "Dieses Programm ben\x94tigt EGA/VGA-Grafik !");
  BoundedText code;
  AppendDecimal(code, viewer.adapter);
  console.Write(code);
  console.WriteLineEnd();
  viewer.platform.end.End(1);
}

[[noreturn]] void ExitMissingFile(Viewer& viewer) {
  Console& console = viewer.platform.console;
  console.Write(viewer.pictureName);
  WriteLine(console, " nicht vorhanden !");
  viewer.platform.end.End(1);
}

void GetPictureName(Viewer& viewer, int argc, const char* const* argv) {
  if (TakeFirstArgument(argc, argv, viewer.pictureName)) return;
  Console& console = viewer.platform.console;
  console.WriteLiteral("Name des Bildes:");
  console.ReadLine(viewer.pictureName);
}

// The file is opened once as a test, so that a missing file is told before
// graphics come on.
void TestPictureExists(Viewer& viewer) {
  FileService& files = viewer.platform.files;
  if (files.OpenText(viewer.pictureName) != kIoOk) ExitMissingFile(viewer);
  IoError error = files.CloseText();
  if (error != kIoOk) ExitIoError(viewer, error, kExistenceCloseSite);
}

void PutDigits(char*& out, std::uint32_t value, int count, std::uint32_t base) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = count - 1; i >= 0; --i) {
    out[i] = kDigits[value % base];
    value /= base;
  }
  out += count;
}

// The reader has had its say: a bad file or a failed operation ends the
// run here, as the reader found it.
void ActOnOutcome(Viewer& viewer, const PictureOutcome& outcome) {
  switch (outcome.verdict) {
    case PictureVerdict::kAccepted: return;
    case PictureVerdict::kNotVekFile: ExitNotVekFile(viewer);
    case PictureVerdict::kBadFormat: ExitBadFormat(viewer, outcome.format);
    case PictureVerdict::kFileFailed: ExitIoError(viewer, outcome.error, outcome.site);
    case PictureVerdict::kCancelled: break;  // the viewer reads without a cancel flag
  }
}

}  // namespace

void FailGraphics(Viewer& viewer, const char* what) {
  GraphicsDisplay& graph = viewer.platform.graph;
  Console& console = viewer.platform.console;
  BoundedText message;
  graph.GraphErrorMsg(graph.GraphResult(), message);
  console.WriteLiteral(what);
  console.WriteLiteral(": ");
  console.Write(message);
  console.WriteLineEnd();
  viewer.platform.end.End(1);
}

void ExitNotVekFile(Viewer& viewer) {
  viewer.platform.graph.CloseGraph();
  Console& console = viewer.platform.console;
  console.Write(viewer.pictureName);
  WriteLine(console, " ist kein g\x81ltiges VEK-File !");
  viewer.platform.end.End(2);
}

void ExitBadFormat(Viewer& viewer, std::int16_t format) {
  viewer.platform.graph.CloseGraph();
  BoundedText line = MakeText("Ung\x81ltiges VEK-Format: sop");
  AppendDecimal(line, format);
  AppendLiteral(line, " !");
  Console& console = viewer.platform.console;
  console.Write(line);
  console.WriteLineEnd();
  viewer.platform.end.End(3);
}

void ExitIoError(Viewer& viewer, IoError error, IoSite site) {
  char report[48] = "Runtime error ";
  char* out = report + 14;
  PutDigits(out, error % 1000u, 3, 10);
  for (const char* s = " at "; *s != 0; ++s) *out++ = *s;
  PutDigits(out, SiteUnit(site), 4, 16);
  *out++ = ':';
  PutDigits(out, SiteOperation(site), 4, 16);
  *out++ = '.';
  *out++ = '\r';
  *out++ = '\n';
  viewer.platform.standardOutput.WriteBytes(report, static_cast<std::size_t>(out - report));
  viewer.platform.end.End(static_cast<std::uint8_t>(error));
}

void RunViewer(Viewer& viewer, int argc, const char* const* argv) {
  GraphicsDisplay& graph = viewer.platform.graph;

  graph.DetectGraph(viewer.adapter, viewer.mode);
  if (!IsEgaOrVga(viewer.adapter)) ExitNoEgaVga(viewer);
  if (graph.RegisterBGIdriver(EgaVgaDriverImage()) < 0) FailGraphics(viewer, "EGA/VGA");

  GetPictureName(viewer, argc, argv);
  ResolvePictureName(viewer.pictureName);
  TestPictureExists(viewer);

  graph.NameScreen(viewer.pictureName);
  BoundedText noDriverPath;
  graph.InitGraph(viewer.adapter, viewer.mode, noDriverPath);
  viewer.cursor = PixelCursor{0, 0};

  ScreenRowSink rows(graph, viewer.cursor);
  PictureReader reader(viewer.platform.files, viewer.pictureName, rows);
  ActOnOutcome(viewer, ReadPicture(reader));
  DrawCaption(graph, viewer.pictureName);
  AwaitKey(viewer.platform.keyboard);

  graph.CloseGraph();
  WriteLine(viewer.platform.console, kBanner);
  viewer.platform.end.End(0);
}

}  // namespace vekshow
