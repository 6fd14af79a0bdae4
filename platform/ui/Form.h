// Forms and their controls as plain state: a caption, visibility, load, activate and unload events;
// labels, picture boxes and progress bars. Nothing is drawn, but a progress change is reported to
// the front-end, which draws it where it can.
#pragma once

#include <string>

namespace platform::ui {

class Form;

struct Label {
  std::string Caption;
  bool Visible = true;
  void Refresh() {}
};

struct PictureBox {
  int Left = 0;
  int Top = 0;
  bool Visible = false;
  void ZOrder() {}  // brings it to the front; nothing to draw
};

class ProgressBar {
 public:
  explicit ProgressBar(Form* owner = nullptr, const Label* label = nullptr)
      : owner_(owner), label_(label) {}
  int Min = 0;
  int Max = 100;
  bool Visible = true;
  int Value() const { return value_; }
  // Setting the value reports the bar to the front-end (caption of the owner, the label's text).
  void SetValue(int value);

 private:
  Form* owner_;
  const Label* label_;
  int value_ = 0;
};

class Form {
 public:
  virtual ~Form() = default;
  std::string Caption;
  bool Visible() const { return visible_; }

  // Load runs Form_Load once (the first Show also loads); Show makes it visible and, the first
  // time and whenever it was hidden, runs Form_Activate; Unload runs Form_Unload (while the form
  // still counts as loaded), then marks it unloaded and hidden; a later Show loads it again.
  // An error out of Form_Load leaves the form unloaded. Activate does nothing to an unloaded form.
  void Load();
  void Show();
  void Hide() { visible_ = false; }
  void Activate();  // an activation from outside (the window brought to the front)
  void Unload();
  bool Loaded() const { return loaded_; }

 protected:
  virtual void Form_Load() {}
  virtual void Form_Activate() {}
  virtual void Form_Unload() {}

 private:
  bool loaded_ = false;
  bool visible_ = false;
  bool unloading_ = false;  // Form_Unload is running: a nested Unload does nothing
};

}  // namespace platform::ui
