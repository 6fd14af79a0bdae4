// Forms as plain state with their load, activate and unload events, and the progress bar that
// reports each change of its value to the front-end.
#include "platform/ui/Form.h"

#include "platform/ui/FrontEnd.h"

namespace platform::ui {

void ProgressBar::SetValue(int value) {
  value_ = value;
  CurrentFrontEnd().ShowProgress({owner_ ? owner_->Caption : std::string(),
                                  label_ ? label_->Caption : std::string(), Min, Max, value_});
}

void Form::Load() {
  if (loaded_) return;
  loaded_ = true;  // before the event, so that a Show inside Form_Load does not load again
  try {
    Form_Load();
  } catch (...) {
    loaded_ = false;
    visible_ = false;
    throw;
  }
}

void Form::Show() {
  Load();
  if (!loaded_ || visible_) return;  // Form_Load may have unloaded or shown it
  visible_ = true;
  Form_Activate();
}

void Form::Activate() {
  if (loaded_) Form_Activate();
}

void Form::Unload() {
  if (!loaded_ || unloading_) return;
  unloading_ = true;
  try {
    Form_Unload();
  } catch (...) {
    unloading_ = false;
    throw;
  }
  unloading_ = false;
  loaded_ = false;
  visible_ = false;
}

}  // namespace platform::ui
