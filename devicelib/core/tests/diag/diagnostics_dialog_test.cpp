// The diagnostics model shown by the window layer's host, over the headless backend.
#include <gtest/gtest.h>

#include <thread>

#include "diag/diagnostic_popup.h"
#include "platform/clipboard.h"
#include "testkit/support/scratch_dir.h"
#include "ui/diagnostics_dialog_host.h"
#include "ui/headless_backend.h"

namespace {

using namespace platform::ui;

// Each test gets a fresh window system over a headless backend and a dialog host constructed over
// that window system.
class DiagnosticsDialog : public ::testing::Test {
 protected:
  DiagnosticsDialog() : font_(platform::text::TextBackend::Bitmap) {
    ResetSystemFont();
    auto backend = std::make_unique<HeadlessBackend>();
    // The raw pointer has to be taken before the move on the next line, because `backend` is empty
    // afterwards.
    hb_ = backend.get();
    ws_ = std::make_unique<WindowSystem>(std::move(backend));
    host_ = std::make_unique<DiagnosticsDialogHost>(*ws_);
  }
  ~DiagnosticsDialog() override {
    // The host goes before the window system it was constructed over, and both go before the
    // system font is reset.
    host_.reset();
    ws_.reset();
    ResetSystemFont();
  }
  platform::text::ScopedTextBackend font_;
  HeadlessBackend* hb_ = nullptr;
  std::unique_ptr<WindowSystem> ws_;
  std::unique_ptr<DiagnosticsDialogHost> host_;
};

TEST_F(DiagnosticsDialog, DialogShowsTheModelsTreeStatusAndEnableStates) {
  qv6::CDiagnosticPopup model;
  model.AddStatusRow("Initial Status", 0x80000011, 0x40);
  model.Show(true);
  model.SetStatusText("Download Done");
  // Every check in these tests follows a PumpPending call, so the model's Show and SetStatusText
  // calls are observed only after queued window work has run.
  ws_->PumpPending();
  const HWND dlg = host_->DialogOf(model);
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(ws_->IsWindowVisible(dlg));
  EXPECT_EQ(ws_->GetWindowText(dlg), "Scanner Diagnostic Information");
  EXPECT_EQ(ws_->TreeRows(ws_->GetDlgItem(dlg, qv6::kDiagTree)), model.Rows());
  // 1026 is the status bar control, the same id the resize test reads as `status`.
  EXPECT_EQ(ws_->GetDlgItemText(dlg, 1026), "Download Done");
  EXPECT_TRUE(ws_->IsWindowEnabled(ws_->GetDlgItem(dlg, qv6::kDiagCopy)));
  // Before SetConnected only Copy is enabled; the five device buttons are disabled, and the
  // streamed id names whichever control fails.
  for (int id :
       {qv6::kDiagRealtimeMonitor, qv6::kDiagDiagnostics, qv6::kDiagClean, qv6::kDiagEject, qv6::kDiagClear})
    EXPECT_FALSE(ws_->IsWindowEnabled(ws_->GetDlgItem(dlg, id))) << id;
  // Connecting the model enables Eject, which becomes visible in the dialog only after the next
  // pump.
  model.SetConnected(true);
  ws_->PumpPending();
  EXPECT_TRUE(ws_->IsWindowEnabled(ws_->GetDlgItem(dlg, qv6::kDiagEject)));
}

TEST_F(DiagnosticsDialog, CopyAndCloseButtonsActOnTheModel) {
  qv6::CDiagnosticPopup model;
  model.Show(true);
  ws_->PumpPending();
  const HWND dlg = host_->DialogOf(model);
  // The backend presses the button as a user would. Only the first 10 clipboard characters are
  // compared: "Acquired" followed by CR LF.
  hb_->ClickControl(dlg, qv6::kDiagCopy);
  ws_->PumpPending();
  EXPECT_EQ(ws_->GetDlgItemText(dlg, 1026), "Copied to clipboard.");
  EXPECT_EQ(platform::GetClipboardText()->substr(0, 10), "Acquired\r\n");
  // Close acts on the model: the model is no longer shown and its dialog is hidden.
  hb_->ClickControl(dlg, qv6::kDiagClose);
  ws_->PumpPending();
  EXPECT_FALSE(model.Shown());
  EXPECT_FALSE(ws_->IsWindowVisible(dlg));
}

// The ini's DEFAULT section is empty. Read with Shift up, it leaves the model hidden; read again
// with Shift injected and pumped, the same call shows it.
TEST_F(DiagnosticsDialog, ShiftFromTheHostShowsModeTwo) {
  testkit::ScratchDir dir("diag_ui");
  dir.Write("d.ini", "[DEFAULT]\n");
  qv6::CDiagnosticPopup model;
  model.ReadDialogMode(dir.File("d.ini"), "DEFAULT");
  EXPECT_FALSE(model.Shown());
  ws_->PumpPending();
  ws_->InjectKey(VK_SHIFT, true);
  ws_->PumpPending();
  model.ReadDialogMode(dir.File("d.ini"), "DEFAULT");
  EXPECT_TRUE(model.Shown());
  // Shift is released and pumped so that the injected key is not left down.
  ws_->InjectKey(VK_SHIFT, false);
  ws_->PumpPending();
}

// Fifty AddRow calls and a status change come from a second thread. After the join, a single pump
// on the test thread must bring the tree and the status bar in line with the model.
TEST_F(DiagnosticsDialog, RowsFromAnotherThreadReachTheDialogOnTheWindowThread) {
  qv6::CDiagnosticPopup model;
  model.Show(true);
  std::thread poller([&] {
    for (int i = 0; i < 50; ++i) model.AddRow("row " + std::to_string(i), "Acquired");
    model.SetStatusText("Download Done");
  });
  poller.join();
  ws_->PumpPending();
  const HWND dlg = host_->DialogOf(model);
  ASSERT_TRUE(dlg);
  EXPECT_EQ(ws_->TreeRows(ws_->GetDlgItem(dlg, qv6::kDiagTree)), model.Rows());
  EXPECT_EQ(ws_->GetDlgItemText(dlg, 1026), "Download Done");
}

// The model is destroyed at the end of the inner scope; after a pump, the saved handle no longer
// names a window.
TEST_F(DiagnosticsDialog, ModelGoingAwayTakesItsDialog) {
  HWND dlg = nullptr;
  {
    qv6::CDiagnosticPopup model;
    model.Show(true);
    ws_->PumpPending();
    dlg = host_->DialogOf(model);
    ASSERT_TRUE(dlg);
  }
  ws_->PumpPending();
  EXPECT_FALSE(ws_->IsWindow(dlg));
}

// The tree and the status bar follow the dialog's size; the buttons stay between them, whole.
TEST_F(DiagnosticsDialog, TreeAndStatusBarFollowTheDialogsSize) {
  qv6::CDiagnosticPopup model;
  model.Show(true);
  ws_->PumpPending();
  const HWND dlg = host_->DialogOf(model);
  ASSERT_TRUE(dlg);
  const HWND tree = ws_->GetDlgItem(dlg, qv6::kDiagTree);
  const HWND status = ws_->GetDlgItem(dlg, 1026);
  const HWND eject = ws_->GetDlgItem(dlg, qv6::kDiagEject);
  // Eject's size before any move is the reference that the buttons must keep at both frame sizes.
  const Rect buttonBefore = ws_->GetWindowRect(eject);
  for (const Rect& frame : {Rect{40, 40, 900, 700}, Rect{40, 40, 500, 360}}) {
    SCOPED_TRACE(frame.Width());
    ws_->MoveWindow(dlg, frame);
    const Rect client = ws_->GetClientRect(dlg);
    const Rect t = ws_->GetWindowRect(tree);
    const Rect s = ws_->GetWindowRect(status);
    const Rect b = ws_->GetWindowRect(eject);
    // The status bar is pinned to the client's bottom-right. The buttons sit above it, the tree
    // ends above the buttons but within three button heights of them, and the tree reaches within
    // 20 pixels of the client's right edge.
    EXPECT_EQ(s.bottom, client.bottom);
    EXPECT_EQ(s.right, client.right);
    EXPECT_EQ(b.Height(), buttonBefore.Height());
    EXPECT_EQ(b.Width(), buttonBefore.Width());
    EXPECT_LE(b.bottom, s.top);
    EXPECT_LE(t.bottom, b.top);
    EXPECT_GT(t.bottom, b.top - 3 * b.Height());  // the tree takes the room above the buttons
    EXPECT_GT(t.right, client.right - 20);
  }
}

// "Realtime Monitor" and "Diagnostics" are never enabled; a command reaching them says so in a box.
TEST_F(DiagnosticsDialog, UnbuiltButtonsAnswerNotImplemented) {
  qv6::CDiagnosticPopup model;
  model.Show(true);
  ws_->PumpPending();
  const HWND dlg = host_->DialogOf(model);
  ASSERT_TRUE(dlg);
  // One answer is queued for each of the two expected boxes.
  hb_->AnswerBoxes({IDOK, IDOK});
  // The buttons are disabled and cannot be clicked, so BN_CLICKED commands are sent straight to
  // the dialog instead.
  for (int id : {qv6::kDiagRealtimeMonitor, qv6::kDiagDiagnostics})
    ws_->SendMessage(dlg, WM_COMMAND, MakeWParam(static_cast<uint32_t>(id), BN_CLICKED), 0);
  ASSERT_EQ(hb_->Boxes().size(), 2u);
  for (const auto& box : hb_->Boxes()) EXPECT_EQ(box.text, "Not implemented");
  EXPECT_TRUE(model.Shown());
}

}  // namespace
