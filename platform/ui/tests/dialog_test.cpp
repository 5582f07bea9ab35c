/*
 * Tests dialogs built from in-memory resource templates: placement in dialog units, clicks and
 * radio groups, typing into edits, keyboard focus, modal loops, message boxes with scripted
 * answers and drawn icons, tree and status controls, and where captioned pop-ups appear. The
 * Dialogs fixture registers the panel module and a visible frame to own the dialogs, and its
 * Recorder procedure logs each WM_COMMAND as an id and notification pair. Input comes through the
 * headless backend: ClickControl, Key and Type inject events, and Script queues steps that run
 * while a modal loop waits, so they can inspect and close what the loop shows. PumpPending
 * dispatches queued messages so assertions see their effects.
 */
#include <gtest/gtest.h>

#include "ui_fixture.h"

namespace {

using namespace platform::ui;

// A panel like a capture program's: radios in a group, check boxes, an edit and push buttons.
ResourceModule PanelModule() {
  ResourceModule mod;
  // Template rectangles are in dialog units, converted with the base units {6, 8}: x becomes x * 6
  // / 4 and y becomes y * 8 / 8.
  DialogTemplate panel{"PANEL", WS_CHILD | WS_VISIBLE, {0, 0, 100, 200}, "", {}};
  panel.controls = {
      {ControlKind::Static, 502, "Scan Number", {4, 4, 96, 12}},
      {ControlKind::Edit, 503, "", {4, 14, 96, 26}},
      {ControlKind::Button, 504, "Scan", {4, 30, 96, 44}, BS_PUSHBUTTON},
      {ControlKind::Button, 512, "Image Type", {2, 48, 98, 100}, BS_GROUPBOX},
      {ControlKind::Button, 507, "B/W", {6, 58, 90, 68}, BS_AUTORADIOBUTTON | WS_GROUP},
      {ControlKind::Button, 508, "Grayscale", {6, 70, 90, 80}, BS_AUTORADIOBUTTON},
      {ControlKind::Button, 509, "Color", {6, 82, 90, 92}, BS_AUTORADIOBUTTON},
      {ControlKind::Button, 513, "Endorse", {6, 104, 90, 114}, BS_AUTOCHECKBOX | WS_GROUP},
  };
  mod.dialogs.push_back(panel);
  DialogTemplate about{"ABOUT", WS_POPUP | WS_CAPTION, {20, 20, 270, 120}, "About", {}};
  about.controls = {{ControlKind::Static, 517, "", {5, 5, 245, 15}},
                    {ControlKind::Button, 522, "OK", {100, 80, 150, 94}, BS_DEFPUSHBUTTON}};
  mod.dialogs.push_back(about);
  return mod;
}

class Dialogs : public platform::ui::testing::UiFixture {
 protected:
  void SetUp() override {
    module_ = RegisterResourceModule(PanelModule());
    ws->RegisterClass(
        {"Host",
         [this](HWND h, uint32_t m, uintptr_t wp, intptr_t lp) { return ws->DefWindowProc(h, m, wp, lp); },
         kLightGray});
    frame_ = ws->CreateWindow("Host", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 640, 480}, nullptr);
  }
  DlgProc Recorder() {
    return [this](HWND, uint32_t m, uintptr_t wp, intptr_t) -> intptr_t {
      if (m == WM_INITDIALOG) return 1;
      // The id and notification are the low and high words of wParam; clicks carry notification 0,
      // edit changes EN_CHANGE.
      if (m == WM_COMMAND) commands_.push_back({static_cast<int>(LoWord(wp)), static_cast<int>(HiWord(wp))});
      return m == WM_COMMAND;
    };
  }
  HINSTANCE module_ = nullptr;
  HWND frame_ = nullptr;
  std::vector<std::pair<int, int>> commands_;  // (id, notification)
};

TEST_F(Dialogs, TemplateControlsSitAtTheirDialogUnits) {
  // Template names are looked up without regard to case: the lowercase name finds the PANEL
  // template.
  const HWND panel = ws->CreateDialog(module_, "panel", frame_, Recorder());
  ASSERT_TRUE(panel);
  const Point base = ws->DialogBaseUnits();
  EXPECT_EQ(base, (Point{6, 8}));  // the bitmap font's cell
  // Button 504 spans {4, 30, 96, 44} in dialog units: 4 * 6 / 4 = 6 and 96 * 6 / 4 = 144, while y
  // is unchanged because 8 / 8 = 1.
  EXPECT_EQ(ws->GetWindowRect(ws->GetDlgItem(panel, 504)), (Rect{6, 30, 144, 44}));
  // The panel, 100 units wide, is 150 pixels wide at the frame's origin.
  EXPECT_EQ(ws->GetWindowRect(panel), (Rect{0, 0, 150, 200}));
  EXPECT_TRUE(ws->IsWindowVisible(panel));
  EXPECT_EQ(ws->GetDlgItemText(panel, 502), "Scan Number");
  EXPECT_EQ(FindDialog(module_, "nothing"), nullptr);
  // An unknown name yields null from FindDialog and from CreateDialog.
  EXPECT_EQ(ws->CreateDialog(module_, "nothing", frame_, Recorder()), nullptr);
}

struct ClickCase {
  const char* name;
  std::vector<int> clicks;
  std::vector<int> marked;  // checked among 507, 508, 509, 513
};
void PrintTo(const ClickCase& c, std::ostream* os) {
  *os << c.name;
}
class DialogClicks : public Dialogs, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(DialogClicks, ClickSendsTheIdWithNotificationZeroAndSetsMarks) {
  const auto& c = GetParam();
  const HWND panel = ws->CreateDialog(module_, "PANEL", frame_, Recorder());
  // The creation messages are pumped first, so only the clicks' commands follow.
  ws->PumpPending();
  for (int id : c.clicks) hb->ClickControl(panel, id);
  ws->PumpPending();
  std::vector<std::pair<int, int>> expected;
  for (int id : c.clicks) expected.push_back({id, 0});
  EXPECT_EQ(commands_, expected);
  std::vector<int> marked;
  for (int id : {507, 508, 509, 513})
    if (ws->IsDlgButtonChecked(panel, id)) marked.push_back(id);
  EXPECT_EQ(marked, c.marked);
}

// RadioClearsItsGroup: clicking 507 then 509 leaves only 509 marked; CheckBoxToggles: two clicks
// on 513 leave it clear again.
INSTANTIATE_TEST_SUITE_P(Table, DialogClicks,
                         ::testing::Values(ClickCase{"PushButtonOnly", {504}, {}},
                                           ClickCase{"RadioMarksItself", {508}, {508}},
                                           ClickCase{"RadioClearsItsGroup", {507, 509}, {509}},
                                           ClickCase{"CheckBoxLeavesRadiosAlone", {508, 513}, {508, 513}},
                                           ClickCase{"CheckBoxToggles", {513, 513}, {}}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Dialogs, CodeSetsMarksWithoutCommands) {
  const HWND panel = ws->CreateDialog(module_, "PANEL", frame_, Recorder());
  // Checks 509 within 507 to 509 and clears the others; unlike clicks, these calls send no
  // WM_COMMAND.
  EXPECT_TRUE(ws->CheckRadioButton(panel, 507, 509, 509));
  ws->CheckDlgButton(panel, 513, BST_CHECKED);
  EXPECT_EQ(ws->IsDlgButtonChecked(panel, 509), BST_CHECKED);
  EXPECT_EQ(ws->IsDlgButtonChecked(panel, 507), BST_UNCHECKED);
  EXPECT_EQ(ws->IsDlgButtonChecked(panel, 513), BST_CHECKED);
  ws->PumpPending();
  EXPECT_TRUE(commands_.empty());
}

TEST_F(Dialogs, DisabledControlsTakeNoClicks) {
  const HWND panel = ws->CreateDialog(module_, "PANEL", frame_, Recorder());
  // A disabled button ignores the click, so no command is recorded.
  ws->EnableWindow(ws->GetDlgItem(panel, 504), false);
  hb->ClickControl(panel, 504);
  ws->PumpPending();
  EXPECT_TRUE(commands_.empty());
}

TEST_F(Dialogs, TypedTextReachesTheFocusedEdit) {
  const HWND panel = ws->CreateDialog(module_, "PANEL", frame_, Recorder());
  // Clicking the edit gives it the focus that typed keys go to.
  hb->ClickControl(panel, 503);
  ws->PumpPending();
  hb->Type("Ab 12x");
  // Backspace removes the last typed character, the x.
  hb->Key(VK_BACK);
  ws->PumpPending();
  EXPECT_EQ(ws->GetDlgItemText(panel, 503), "Ab 12");
  // The count leaves room for a terminator, so 3 returns two characters.
  EXPECT_EQ(ws->GetDlgItemText(panel, 503, 3), "Ab");
  // Edit changes notify with a non-zero code, which a panel ignores.
  ASSERT_FALSE(commands_.empty());
  // The latest change, the backspace, is reported as id 503 with EN_CHANGE.
  EXPECT_EQ(commands_.back(), (std::pair<int, int>{503, static_cast<int>(EN_CHANGE)}));
}

// Keys typed faster than the program takes them (a loaded machine, a script): each goes to the window that
// has the focus when it is taken, so what is typed after a Tab lands in the control the Tab moved to.
TEST_F(Dialogs, KeysQueuedBehindATabGoWhereTheTabMovedTheFocus) {
  const HWND panel = ws->CreateDialog(module_, "PANEL", frame_, Recorder());
  // The edit starts with 3, which the backspace after the Tab must erase.
  ws->SetDlgItemText(panel, 503, "3");
  ws->SetFocus(ws->GetDlgItem(panel, 513));
  ws->PumpPending();
  hb->Key(VK_TAB);  // from the last stop round to the first, the edit
  hb->Key(VK_BACK);
  // Tab, backspace and 1 are all queued before any is taken; routed by the focus at injection time
  // they would reach the check box instead of the edit.
  hb->Type("1");
  ws->PumpPending();
  EXPECT_EQ(ws->GetFocus(), ws->GetDlgItem(panel, 503));
  EXPECT_EQ(ws->GetDlgItemText(panel, 503), "1");
}

TEST_F(Dialogs, ModalDialogRunsItsOwnLoopAndDisablesTheOwner) {
  bool ownerEnabledInside = true;
  // The script runs once the modal loop waits for input, so it sees the owner disabled, finds the
  // dialog through the focus and clicks OK.
  hb->Script([&] {
    ownerEnabledInside = ws->IsWindowEnabled(frame_);
    const HWND dlg = ws->GetTopLevel(ws->GetFocus());
    hb->ClickControl(dlg, 522);
  });
  const intptr_t r =
      ws->DialogBox(module_, "ABOUT", frame_, [&](HWND h, uint32_t m, uintptr_t wp, intptr_t) -> intptr_t {
        if (m == WM_INITDIALOG) {
          ws->SetDlgItemText(h, 517, "Version 1");
          return 1;
        }
        if (m == WM_COMMAND && LoWord(wp) == 522) {
          // The value given to EndDialog, 5, is what DialogBox returns after its loop ends.
          ws->EndDialog(h, 5);
          return 1;
        }
        return 0;
      });
  EXPECT_EQ(r, 5);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_TRUE(ws->IsWindowEnabled(frame_));
  // After return the owner is enabled again and the dialog is gone, leaving only the frame.
  EXPECT_EQ(ws->TopLevels().size(), 1u);
}

TEST_F(Dialogs, EnterPressesTheDefaultButtonOfAModalDialog) {
  // Enter goes to the default push button, 522, so that id is what DialogBox returns.
  hb->Script([&] { hb->Key(VK_RETURN); });
  const intptr_t r =
      ws->DialogBox(module_, "ABOUT", frame_, [&](HWND h, uint32_t m, uintptr_t wp, intptr_t) -> intptr_t {
        if (m == WM_COMMAND) ws->EndDialog(h, static_cast<intptr_t>(LoWord(wp)));
        return m == WM_COMMAND || m == WM_INITDIALOG;
      });
  EXPECT_EQ(r, 522);
}

TEST_F(Dialogs, QuitInsideAModalLoopEndsItAndReachesTheOuterLoop) {
  // A quit posted inside the modal loop makes DialogBox return -1 and stays queued for the outer
  // loop.
  hb->Script([&] { ws->PostQuitMessage(3); });
  EXPECT_EQ(ws->DialogBox(module_, "ABOUT", frame_, Recorder()), -1);
  Msg m;
  // GetMessage returns false for the quit and carries its exit code, 3, in wParam.
  EXPECT_FALSE(ws->GetMessage(&m));
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(Dialogs, ScriptedBoxesAreAnsweredAndRecorded) {
  // Answers are consumed in order: the first box gets IDNO, the second IDOK.
  hb->AnswerBoxes({IDNO, IDOK});
  EXPECT_EQ(ws->MessageBox(frame_, "Try Initializing scanner with local firmware?", "Quit Lumivex?",
                           MB_YESNO | MB_ICONQUESTION),
            IDNO);
  EXPECT_EQ(ws->MessageBox(nullptr, "ZARNInit => -1.  Is the ZARN on and connected?", "CREATE", MB_OK), IDOK);
  // Each box is recorded with its owner, text, caption and flags, including a box that has no
  // owner.
  ASSERT_EQ(hb->Boxes().size(), 2u);
  EXPECT_EQ(hb->Boxes()[0], (MessageBoxRecord{frame_, "Try Initializing scanner with local firmware?",
                                              "Quit Lumivex?", MB_YESNO | MB_ICONQUESTION}));
  EXPECT_EQ(hb->Boxes()[1].owner, nullptr);
}

// A box shows the icon its flags ask for, left of its text, 32 pixels across: a question a blue disc with
// a white question mark, a warning a yellow triangle with a black exclamation mark; a plain notice none,
// its text at the margin.
TEST_F(Dialogs, BoxesShowTheIconTheirFlagsAskFor) {
  struct Case {
    const char* name;
    uint32_t flags;
    Colour fill;  // 0: no icon
    Colour mark;
  };
  // A fill of 0 marks the notice case, where the scan is skipped and only the text position is
  // checked.
  for (const Case& c : {Case{"question", MB_YESNO | MB_ICONQUESTION, Rgb(0, 0, 0xC0), kWhite},
                        Case{"warning", MB_OK | MB_ICONEXCLAMATION, Rgb(0xFF, 0xD8, 0), kBlack},
                        Case{"notice", MB_OK, 0, 0}}) {
    SCOPED_TRACE(c.name);
    int fill = 0, mark = 0, fillRight = -1, textLeft = -1;
    hb->Script([&] {
      // While its loop runs the box is the newest top-level window; its framebuffer is scanned
      // before Enter closes it.
      const HWND box = ws->TopLevels().back();
      const Surface& fb = *ws->Framebuffer(box);
      for (int y = 0; y < fb.Height(); ++y)
        for (int x = 0; x < fb.Width(); ++x) {
          // Only pixels of exactly the fill colour count, and a mark pixel counts when it sits
          // just right of one.
          if (c.fill == 0 || fb.Pixel(x, y) != c.fill) continue;
          ++fill;
          fillRight = std::max(fillRight, x);
          // The mark is drawn inside the filled shape.
          if (x + 1 < fb.Width() && fb.Pixel(x + 1, y) == c.mark) ++mark;
        }
      for (const HWND child : ws->Children(box))
        if (ws->GetWindowText(child) == "Try Initializing scanner with local firmware?")
          textLeft = ws->ClientRectInTopLevel(child).left;
      // Enter closes the box so MessageBox returns and the counts can be checked.
      hb->Key(VK_RETURN);
    });
    ws->MessageBox(frame_, "Try Initializing scanner with local firmware?", "Quit Lumivex?", c.flags);
    ASSERT_GE(textLeft, 0);
    if (c.fill == 0) {
      // With no icon the text starts at the margin, within 20 pixels of the left edge.
      EXPECT_LT(textLeft, 20);
      continue;
    }
    EXPECT_GT(fill, 400);   // a disc of 32 pixels covers about 800, the triangle about 500
    EXPECT_LT(fill, 1100);  // and no more than its square
    EXPECT_GT(mark, 3);
    // Every fill pixel lies left of the text, so the icon sits before it.
    EXPECT_LT(fillRight, textLeft);
  }
}

struct BoxKeyCase {
  const char* name;
  uint32_t flags;
  uint32_t key;
  int answer;
};
void PrintTo(const BoxKeyCase& c, std::ostream* os) {
  *os << c.name;
}
class BoxKeys : public Dialogs, public ::testing::WithParamInterface<BoxKeyCase> {};

TEST_P(BoxKeys, ShownBoxClosesFromTheKeyboard) {
  const auto& c = GetParam();
  hb->Script([&] {
    // The box is the newest top-level window and shows the text.
    const HWND box = ws->TopLevels().back();
    // The box's window text is its caption, not its message.
    EXPECT_EQ(ws->GetWindowText(box), "Caption");
    hb->Key(c.key);
  });
  EXPECT_EQ(ws->MessageBox(frame_, "Line one\nLine two", "Caption", c.flags), c.answer);
  EXPECT_EQ(hb->Boxes().size(), 1u);
  // Only the frame remains once the key has closed the box.
  EXPECT_EQ(ws->TopLevels().size(), 1u);
}

// Escape answers IDOK when OK is the only button and IDCANCEL when Cancel exists; Enter answers
// IDYES on a Yes/No box.
INSTANTIATE_TEST_SUITE_P(Table, BoxKeys,
                         ::testing::Values(BoxKeyCase{"EnterOnOk", MB_OK, VK_RETURN, IDOK},
                                           BoxKeyCase{"EscapeOnOk", MB_OK, VK_ESCAPE, IDOK},
                                           BoxKeyCase{"EnterOnYesNo", MB_YESNO, VK_RETURN, IDYES},
                                           BoxKeyCase{"EscapeOnOkCancel", MB_OKCANCEL, VK_ESCAPE, IDCANCEL}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Dialogs, StalledModalLoopFailsInsteadOfHanging) {
  // No script feeds the loop, so it never gets input; past 50 ms it throws instead of waiting
  // forever.
  hb->stallLimit = std::chrono::milliseconds(50);
  EXPECT_THROW(ws->DialogBox(module_, "ABOUT", frame_, Recorder()), std::runtime_error);
}

TEST_F(Dialogs, TreeRowsKeepTheirDepthOrder) {
  DialogTemplate t{"T", WS_POPUP | WS_CAPTION, {0, 0, 200, 100}, "Tree", {}};
  t.controls = {{ControlKind::TreeView, 1025, "", {0, 0, 200, 80}},
                {ControlKind::StatusBar, 1026, "", {0, 80, 200, 90}}};
  // Built straight from an in-memory template, with no module and no owner.
  const HWND dlg = ws->CreateDialogIndirect(t, nullptr, Recorder());
  const HWND tree = ws->GetDlgItem(dlg, 1025);
  // Parent 0 inserts at the top level; the returned handle serves as the parent for later inserts.
  const uintptr_t a = ws->TreeInsert(tree, 0, "Acquired");
  ws->TreeInsert(tree, 0, "Scanner");
  ws->TreeInsert(tree, a, "child");
  // Rows come depth-first with their depth, so the child inserted last still follows its parent
  // and comes before Scanner.
  EXPECT_EQ(ws->TreeRows(tree),
            (std::vector<std::pair<int, std::string>>{{0, "Acquired"}, {1, "child"}, {0, "Scanner"}}));
  ws->SetDlgItemText(dlg, 1026, "Copied to clipboard.");
  EXPECT_EQ(ws->GetDlgItemText(dlg, 1026), "Copied to clipboard.");
  // Clearing removes every row.
  ws->TreeClear(tree);
  EXPECT_TRUE(ws->TreeRows(tree).empty());
}

// A captioned pop-up sits where the dialog manager puts it: at the template's position in its owner's
// client area (below the menu bar), or in the middle of the screen when the template asks; the template
// gives the client area, and the frame and caption bar are drawn around it.
TEST_F(Dialogs, PopupsSitInTheOwnersClientAreaWithAFrame) {
  ResourceModule mod;
  // The menu bar pushes the owner's client area down by MenuBarHeight.
  mod.menus.push_back({"BAR", {{"&Help", {{1, "&About"}}}}});
  DialogTemplate centred{"CENTRED", WS_POPUP | WS_CAPTION | DS_CENTER, {20, 20, 120, 70}, "Centred", {}};
  mod.dialogs.push_back(centred);
  const HINSTANCE module = RegisterResourceModule(std::move(mod));
  ws->RegisterClass(
      {"MenuHost",
       [this](HWND h, uint32_t m, uintptr_t wp, intptr_t lp) { return ws->DefWindowProc(h, m, wp, lp); },
       kLightGray, "BAR"});
  const HWND owner = ws->CreateWindow("MenuHost", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      {100, 50, 740, 530}, nullptr, 0, module);
  // ABOUT comes from the panel module, placed relative to this owner's client area.
  const HWND about = ws->CreateDialog(module_, "ABOUT", owner, Recorder());
  ASSERT_TRUE(about);
  ws->ShowWindow(about, SW_SHOW);
  ws->UpdateWindow(about);
  const Point client = ws->ClientToScreen(owner, {0, 0});
  EXPECT_EQ(client, (Point{100, 50 + MenuBarHeight()}));
  const Rect r = ws->GetWindowRect(about);
  // 20 dialog units across is 20 * 6 / 4 = 30 pixels; 20 down is 20 * 8 / 8 = 20.
  EXPECT_EQ((Point{r.left, r.top}), (Point{client.x + 30, client.y + 20}));  // 20 x 20 dialog units
  // The template's 250 x 100 units become a 375 x 100 pixel client area.
  EXPECT_EQ(ws->GetClientRect(about), (Rect{0, 0, 375, 100}));
  // The client starts inside a 3-pixel frame and below a caption bar as tall as the menu bar.
  EXPECT_EQ(ws->ClientToScreen(about, {0, 0}), (Point{r.left + 3, r.top + 3 + MenuBarHeight()}));
  const Surface& fb = *ws->Framebuffer(about);
  EXPECT_EQ(fb.Pixel(0, 0), kBlack);
  EXPECT_EQ(fb.Pixel(fb.Width() - 1, fb.Height() - 1), kBlack);
  EXPECT_EQ(fb.Pixel(fb.Width() - 8, 5), Colour{0x000080});  // the caption bar

  const HWND middle = ws->CreateDialog(module, "CENTRED", owner, Recorder());
  const Rect m = ws->GetWindowRect(middle);
  // The 1280 x 1024 screen has its middle at (640, 512); DS_CENTER puts the dialog's middle there
  // regardless of the owner.
  EXPECT_EQ((Point{m.left + m.Width() / 2, m.top + m.Height() / 2}), (Point{640, 512}));
}

}  // namespace
