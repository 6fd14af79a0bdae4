// Forms: the order of their load, activate and unload events, and progress bars reporting to the
// front-end.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/Form.h"
#include "platform/ui/FrontEnd.h"

namespace {

using namespace platform::ui;

class LoggingForm : public Form {
 public:
  std::vector<std::string> events;
  bool fail_load = false;
  bool unload_again = false;

 protected:
  void Form_Load() override {
    events.push_back("Load");
    if (fail_load) throw std::runtime_error("load failed");
  }
  void Form_Activate() override { events.push_back("Activate"); }
  void Form_Unload() override {
    events.push_back("Unload");
    if (unload_again) Unload();
  }
};

using Events = std::vector<std::string>;

TEST(FormTest, ShowLoadsOnceAndActivatesWhenItWasHidden) {
  LoggingForm f;
  EXPECT_FALSE(f.Loaded());
  f.Show();
  EXPECT_TRUE(f.Loaded());
  EXPECT_TRUE(f.Visible());
  f.Show();  // already visible: nothing
  EXPECT_EQ(f.events, (Events{"Load", "Activate"}));
  f.Hide();
  EXPECT_FALSE(f.Visible());
  f.Show();
  f.Activate();  // from outside, visible or not
  EXPECT_EQ(f.events, (Events{"Load", "Activate", "Activate", "Activate"}));
}

TEST(FormTest, LoadBeforeShowRunsTheLoadEventOnce) {
  LoggingForm f;
  f.Load();
  f.Load();
  EXPECT_FALSE(f.Visible());
  f.Show();
  EXPECT_EQ(f.events, (Events{"Load", "Activate"}));
}

TEST(FormTest, UnloadRunsItsEventAndAShowLoadsAgain) {
  LoggingForm f;
  f.Show();
  f.unload_again = true;  // a nested Unload does nothing
  f.Unload();
  EXPECT_FALSE(f.Loaded());
  EXPECT_FALSE(f.Visible());
  f.Unload();  // not loaded: nothing
  f.Activate();
  f.Show();
  EXPECT_EQ(f.events, (Events{"Load", "Activate", "Unload", "Load", "Activate"}));
}

TEST(FormTest, FailedLoadLeavesTheFormUnloaded) {
  LoggingForm f;
  f.fail_load = true;
  EXPECT_THROW(f.Show(), std::runtime_error);
  EXPECT_FALSE(f.Loaded());
  EXPECT_FALSE(f.Visible());
  EXPECT_EQ(f.events, (Events{"Load"}));
}

TEST(FormTest, ProgressBarReportsCaptionLabelRangeAndValue) {
  ScriptedFrontEnd scripted;
  SetFrontEnd(&scripted);
  Form form;
  form.Caption = "Actualizaciones";
  Label label{"Estado de la descarga actual"};
  ProgressBar bar(&form, &label);
  bar.Max = 10;
  bar.SetValue(3);
  label.Caption = "Descargando";
  bar.SetValue(4);
  ProgressBar lone;  // no form, no label
  lone.SetValue(50);
  SetFrontEnd(nullptr);

  ASSERT_EQ(scripted.progress.size(), 3u);
  const ProgressReport& r = scripted.progress[0];
  EXPECT_EQ(r.caption, "Actualizaciones");
  EXPECT_EQ(r.label, "Estado de la descarga actual");
  EXPECT_EQ(r.min, 0);
  EXPECT_EQ(r.max, 10);
  EXPECT_EQ(r.value, 3);
  EXPECT_EQ(scripted.progress[1].label, "Descargando");
  EXPECT_EQ(scripted.progress[1].value, 4);
  EXPECT_EQ(bar.Value(), 4);
  EXPECT_EQ(scripted.progress[2].caption, "");
  EXPECT_EQ(scripted.progress[2].value, 50);
}

}  // namespace
