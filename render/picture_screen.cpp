/*
 * Enters graphics on the named screen, resets the caller's cursor and lets ReadPicture push the
 * rows through a ScreenRowSink that paints them and moves that cursor, then draws the caption if
 * the verdict is accepted.
 */
#include "render/picture_screen.h"

#include "render/caption.h"

namespace vekshow {

PictureOutcome MakePictureScreen(GraphicsDisplay& graph, FileService& files, const BoundedText& name,
                                 std::int16_t& adapter, std::int16_t& mode, PixelCursor& cursor,
                                 const std::atomic<bool>* cancel) {
  graph.NameScreen(name);
  BoundedText noDriverPath;
  graph.InitGraph(adapter, mode, noDriverPath);
  cursor = PixelCursor{0, 0};
  ScreenRowSink rows(graph, cursor);
  PictureReader reader(files, name, rows);
  reader.cancel = cancel;
  PictureOutcome outcome = ReadPicture(reader);
  if (outcome.verdict == PictureVerdict::kAccepted) DrawCaption(graph, name);
  return outcome;
}

}  // namespace vekshow
