#include "web/host/page_platform.h"

namespace vekshow {

PagePlatform::PagePlatform(PageSides sides, std::int16_t adapter, const std::uint32_t (&palette)[16])
    : presenter_(sides.screen, adapter, palette),
      keys_(sides.input, breakKey_, presenter_),
      terminal_(sides.text, keys_),
      console_(terminal_, breakKey_, end_),
      screen_(presenter_, console_, end_),
      keyboard_(keys_, breakKey_, console_),
      files_(std::make_unique<BufferedFileService>(fileSystem_)),
      output_(sides.text),
      platform_{screen_, console_, keyboard_, *files_, output_, end_} {
  // A page opened from disk has no shared memory, so no thread reads ahead.
  files_->UseCores(1);
}

}  // namespace vekshow
