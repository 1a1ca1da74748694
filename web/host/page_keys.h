// The keyboard on the page: key events (and taps on the screen) become the
// PC keyboard's keystrokes; Ctrl-C presses the break key. The key wait
// hands control back to the page until an event comes.
#pragma once

#include "platform/console/break_key.h"
#include "platform/keyboard/keyboard.h"
#include "web/host/canvas_presenter.h"
#include "web/host/page_side.h"

namespace vekshow {

class PageKeySource final : public KeySource {
 public:
  PageKeySource(PageInput& input, BreakKey& breakKey, CanvasPresenter& presenter)
      : input_(input), break_(breakKey), presenter_(presenter) {}

  bool TakeKeystroke(Keystroke& key) override;
  void WaitForInput(const BreakKey& breakKey) override;
  void ShowFinishedScreen() override { presenter_.ShowScreen(); }

 private:
  PageInput& input_;
  BreakKey& break_;
  CanvasPresenter& presenter_;
};

}  // namespace vekshow
