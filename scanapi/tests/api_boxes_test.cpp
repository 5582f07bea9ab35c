// The API's About dialog and information boxes on the window layer, headless.
#include "zarn/api_boxes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/headless_backend.h"
#include "ui/window_system.h"
#include "zarn/lifecycle.h"

namespace zarn {
namespace {

class ApiBoxesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<platform::ui::HeadlessBackend>(platform::ui::DisplayInfo{1024, 768});
    // Take the raw pointer before the backend moves into the window system; it stays valid until
    // `ws_.reset()` in TearDown destroys the backend.
    hb_ = backend.get();
    ws_ = std::make_unique<platform::ui::WindowSystem>(std::move(backend));
  }
  // Clear the info-box hook and the global instance so that no test sees a hook or module left by
  // an earlier one, then destroy the window system and with it the backend.
  void TearDown() override {
    SetInfoBoxHook(nullptr);
    hZarnInstance = nullptr;
    ws_.reset();
  }
  // Linear search of the top-level windows by exact caption; gives nullptr when no window matches.
  platform::ui::HWND Find(const std::string& caption) const {
    for (platform::ui::HWND h : ws_->TopLevels()) {
      if (ws_->GetWindowText(h) == caption) return h;
    }
    return nullptr;
  }

  platform::ui::HeadlessBackend* hb_ = nullptr;
  std::unique_ptr<platform::ui::WindowSystem> ws_;
};

TEST_F(ApiBoxesTest, TheDialogProcedureEndsOnOkAndCancelOnly) {
  platform::ui::HWND dlg = ws_->CreateDialogIndirect(DisplayAboutTemplate(), nullptr, DisplayAboutDlgProc);
  ASSERT_NE(dlg, nullptr);
  // The procedure reports a message as handled (1) only for WM_INITDIALOG and for WM_COMMAND whose
  // low word is IDOK or IDCANCEL. Command 3 or 0 and WM_PAINT give 0. IDCANCEL with notification 5
  // still gives 1, so only the control id decides.
  struct Case {
    uint32_t message;
    uintptr_t wParam;
    intptr_t handled;
  };
  for (const Case c :
       {Case{platform::ui::WM_INITDIALOG, 0, 1}, Case{platform::ui::WM_COMMAND, 3, 0},
        Case{platform::ui::WM_COMMAND, 0, 0}, Case{platform::ui::WM_PAINT, 0, 0},
        Case{platform::ui::WM_COMMAND, platform::ui::MakeWParam(platform::ui::IDOK, platform::ui::BN_CLICKED),
             1},
        Case{platform::ui::WM_COMMAND, platform::ui::MakeWParam(platform::ui::IDCANCEL, 5), 1}}) {
    EXPECT_EQ(DisplayAboutDlgProc(dlg, c.message, c.wParam, 0), c.handled) << c.message << " " << c.wParam;
  }
  ws_->DestroyWindow(dlg);
}

TEST_F(ApiBoxesTest, AboutShowsTheTemplateOfTheInstancesModuleUntilOkOrCancel) {
  platform::ui::ResourceModule module;
  module.dialogs.push_back(DisplayAboutTemplate());
  hZarnInstance = platform::ui::RegisterResourceModule(module);
  for (const int button : {platform::ui::IDOK, platform::ui::IDCANCEL}) {
    std::string version;
    bool stillOpenAfterOtherCommand = false;
    // The scripted lambda must run while ZARNDisplayAbout's dialog is up: it finds the dialog,
    // reads its version label and presses the button, which ends the blocking call below.
    hb_->Script([&] {
      platform::ui::HWND dlg = Find("About Zarn API");
      ASSERT_NE(dlg, nullptr);
      EXPECT_EQ(ws_->GetParent(dlg), nullptr);
      for (platform::ui::HWND c : ws_->Children(dlg)) {
        const std::string text = ws_->GetWindowText(c);
        // `rfind(prefix, 0) == 0` is a prefix test, so only a label starting with "Version" is
        // kept.
        if (text.rfind("Version", 0) == 0) version = text;
      }
      // Command 7 is neither IDOK nor IDCANCEL, so the dialog must still exist after it.
      ws_->SendMessage(dlg, platform::ui::WM_COMMAND, 7);
      stillOpenAfterOtherCommand = ws_->IsWindow(dlg);
      hb_->ClickControl(dlg, button);
    });
    EXPECT_EQ(ZARNDisplayAbout(), 1);
    EXPECT_TRUE(stillOpenAfterOtherCommand);
    EXPECT_EQ(version, "Version 915, 2009:07:11");
    EXPECT_EQ(Find("About Zarn API"), nullptr);
  }
  // A module without the template shows nothing and still gives 1.
  hZarnInstance = platform::ui::RegisterResourceModule({});
  EXPECT_EQ(ZARNDisplayAbout(), 1);
  EXPECT_TRUE(ws_->TopLevels().empty());
}

TEST_F(ApiBoxesTest, InformationBoxesBecomeMessageBoxesWithoutOwner) {
  // The backend answers IDOK to the message boxes that follow.
  hb_->AnswerBoxes({platform::ui::IDOK});
  // Before ShowApiBoxesOnWindowSystem no box reaches the backend.
  ShowInfoBox("SCSI Information", "before");
  EXPECT_TRUE(hb_->Boxes().empty());
  ShowApiBoxesOnWindowSystem();
  ShowInfoBox("SCSI Information", "Host Adapter:  0\nSCSI ID           :  4");
  ASSERT_EQ(hb_->Boxes().size(), 1u);
  EXPECT_EQ(hb_->Boxes()[0].caption, "SCSI Information");
  EXPECT_EQ(hb_->Boxes()[0].text, "Host Adapter:  0\nSCSI ID           :  4");
  EXPECT_EQ(hb_->Boxes()[0].owner, nullptr);
  EXPECT_EQ(hb_->Boxes()[0].flags, platform::ui::MB_OK);
}

TEST_F(ApiBoxesTest, ModuleHooksKeepTheInstanceAndGiveOne) {
  const platform::ui::HINSTANCE a = platform::ui::RegisterResourceModule({});
  const platform::ui::HINSTANCE b = platform::ui::RegisterResourceModule({});
  // Both module hooks store the given instance and give 1, and the exit hook leaves the stored
  // instance as it was.
  EXPECT_EQ(ZARNSetAboutInstance(a, 1, nullptr), 1);
  EXPECT_EQ(hZarnInstance, a);
  EXPECT_EQ(funcSetModuleInstance(b, 0, 0, 0), 1);
  EXPECT_EQ(hZarnInstance, b);
  EXPECT_EQ(funcModuleExitHook(0), 1);
  EXPECT_EQ(hZarnInstance, b);
}

}  // namespace
}  // namespace zarn
