/*
 * Drains the page's queued events until one gives a keystroke or a break, and shows the screen
 * before waiting for more.
 */
#include "web/host/page_keys.h"

#include "web/host/dom_keys.h"

namespace vekshow {

bool PageKeySource::TakeKeystroke(Keystroke& key) {
  PageKeyEvent event;
  while (input_.TakeEvent(event)) {
    switch (TranslateDomKey(event, key)) {
      case DomKeyVerdict::kKeystroke: return true;
      // False also means an empty queue; the caller tells them apart by the break key.
      case DomKeyVerdict::kBreak: break_.Press(); return false;
      case DomKeyVerdict::kNone: break;
    }
  }
  return false;
}

void PageKeySource::WaitForInput(const BreakKey& breakKey) {
  if (breakKey.IsPressed()) return;
  presenter_.ShowScreen();
  input_.AwaitEvent();
}

}  // namespace vekshow
