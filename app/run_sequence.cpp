/*
 * Takes one picture from display check to exit code, with the state of the run kept in Viewer:
 * detection fills the adapter and mode, the argument or the console gives the name, and the
 * picture screen uses all three. The failure paths leave through functions that do not return, so
 * a step may rely on those before it having succeeded. Failures found by the file test or the
 * reader come as a ViewerVerdict, which EndWithVerdict carries out.
 */
#include "app/run_sequence.h"

#include <cstring>

#include "app/verdict/viewer_verdict.h"
#include "picture/picture_name.h"
#include "picture/vek_reader.h"
#include "platform/screen/egavga_driver.h"
#include "platform/screen/screen_modes.h"
#include "render/caption.h"
#include "render/picture_screen.h"

namespace vekshow {

namespace {

bool IsEgaOrVga(std::int16_t adapter) {
  // An adapter number without a table entry gives null and counts as not EGA/VGA, so null is
  // tested before the flag is read.
  const ScreenMode* mode = FindScreenMode(adapter);
  return mode != nullptr && mode->egaVga;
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

void GetPictureName(Viewer& viewer, int argc, const char* const* argv) {
  // Either way the name is still raw here; RunViewer resolves it afterwards, so both sources get
  // the same treatment.
  if (TakeFirstArgument(argc, argv, viewer.pictureName)) return;
  Console& console = viewer.platform.console;
  console.WriteLiteral("Name des Bildes:");
  console.ReadLine(viewer.pictureName);
}

// The file is opened once as a test, so that a missing file is told before
// graphics come on.
void TestPictureExists(Viewer& viewer) {
  ViewerVerdict verdict;
  // The verdict is filled in only when the test fails, and neither failure it can report asks for
  // graphics to be left.
  if (!TestPictureOpens(viewer.platform.files, viewer.pictureName, verdict)) EndWithVerdict(viewer, verdict);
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

void EndWithVerdict(Viewer& viewer, const ViewerVerdict& verdict) {
  // Must come before the line is written, so that a console message lands on the text screen. An
  // I/O error verdict leaves the flag false, so its report goes out with graphics as they are.
  if (verdict.leavesGraphics) viewer.platform.graph.CloseGraph();
  const BoundedText& line = verdict.line;
  switch (verdict.goes) {
    case VerdictLineGoes::kConsole:
      viewer.platform.console.Write(line);
      viewer.platform.console.WriteLineEnd();
      break;
    case VerdictLineGoes::kStandardOutput: {
      // One write, the line end with it, as the report has always come.
      unsigned char report[kMaxTextLength + 2];
      // The length excludes the line end: a report of 31 characters gets CR at index 31 and LF at
      // 32, and 33 bytes are written.
      std::memcpy(report, line.chars, line.length);
      report[line.length] = '\r';
      report[line.length + 1] = '\n';
      viewer.platform.standardOutput.WriteBytes(report, line.length + 2u);
      break;
    }
    case VerdictLineGoes::kNowhere: break;
  }
  viewer.platform.end.End(verdict.exitCode);
}

void RunViewer(Viewer& viewer, int argc, const char* const* argv) {
  GraphicsDisplay& graph = viewer.platform.graph;

  graph.DetectGraph(viewer.adapter, viewer.mode);
  if (!IsEgaOrVga(viewer.adapter)) ExitNoEgaVga(viewer);
  // A negative result means failure. Registering before the name is asked for spares the user
  // typing one in vain.
  if (graph.RegisterBGIdriver(EgaVgaDriverImage()) < 0) FailGraphics(viewer, "EGA/VGA");

  GetPictureName(viewer, argc, argv);
  // Must precede the file test, so that test and reader open the same name: "bild" becomes
  // "BILD.VEK".
  ResolvePictureName(viewer.pictureName);
  TestPictureExists(viewer);

  // The reader has had its say: a bad file or a failed operation ends the
  // run here, as the reader found it, before any caption.
  PictureOutcome outcome =
      MakePictureScreen(graph, viewer.platform.files, viewer.pictureName, viewer.adapter, viewer.mode, viewer.cursor);
  if (outcome.verdict != PictureVerdict::kAccepted) EndWithVerdict(viewer, VerdictOf(outcome, viewer.pictureName));
  AwaitKey(viewer.platform.keyboard);

  // Graphics are closed first so that the banner appears on the text screen.
  graph.CloseGraph();
  WriteLine(viewer.platform.console, kBanner);
  viewer.platform.end.End(0);
}

}  // namespace vekshow
