// Connection object: dispatch to the connected model, connecting, events and the polling thread's life.
#include "device/qv6_device.h"

#include <map>
#include <mutex>
#include <utility>

#include "app/dll_app.h"
#include "app/log.h"
#include "device/polling_thread.h"
#include "platform/clock.h"

namespace qv6 {
namespace {

// Documents in flight when a connection to a scanner ended, by scanner: the next connection to the same
// scanner reports it. Process-wide, as connections to one scanner follow one another. Each entry has a
// ticket, so that a connection may still add to what it left (Update) as long as no later one took it.
class InFlightLedger {
 public:
  // What a connection leaves: an open document, or nothing (the scanner's entry goes). Its ticket.
  static uint64_t Put(const std::string& scanner, const DeviceModel::FedDocument& fed) {
    std::lock_guard lock(Mutex());
    const uint64_t ticket = ++LastTicket();
    if (fed.open) {
      Entries()[scanner] = {fed, ticket};
    } else {
      Entries().erase(scanner);
    }
    return ticket;
  }
  // Replaces the entry `ticket` names while it is still there.
  static void Update(const std::string& scanner, uint64_t ticket, const DeviceModel::FedDocument& fed) {
    std::lock_guard lock(Mutex());
    auto found = Entries().find(scanner);
    if (found != Entries().end() && found->second.ticket == ticket) found->second.fed = fed;
  }
  static std::optional<DeviceModel::FedDocument> Take(const std::string& scanner) {
    std::lock_guard lock(Mutex());
    auto found = Entries().find(scanner);
    if (found == Entries().end()) return std::nullopt;
    DeviceModel::FedDocument fed = found->second.fed;
    Entries().erase(found);
    return fed;
  }

 private:
  struct Entry {
    DeviceModel::FedDocument fed;
    uint64_t ticket = 0;
  };
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::map<std::string, Entry>& Entries() {
    static std::map<std::string, Entry> entries;
    return entries;
  }
  static uint64_t& LastTicket() {
    static uint64_t ticket = 0;
    return ticket;
  }
};

}  // namespace

// Runs op on the model under the device's mutex; `none` when the connection does not serve calls.
template <class R, class Op>
R Qv6Device::Dispatch(R none, Op op) {
  std::lock_guard lock(mutex_);
  return Serving() ? op(*model_) : none;
}

bool Qv6Device::Serving() const {
  return model_ && !closing_;
}

Qv6Device::Qv6Device() : Qv6Device(SeriesCatalog::CreateProbes()) {}

Qv6Device::Qv6Device(std::vector<std::unique_ptr<SeriesProbe>> probes) : probes_(std::move(probes)) {
  DiagnosticOps ops;
  ops.maintenanceMode = [this](int v) { return MaintenanceMode(v); };
  ops.ejectDocument = [this](int v) { return EjectDocument(v); };
  ops.clearPowerOnFlag = [this] { return ClearPowerOnFlag(); };
  ops.clearErrors = [this] { return ClearErrors(); };
  diag_ = std::make_unique<CDiagnosticPopup>(std::move(ops));
  const DescriptorNames names = DefaultDescriptorNames();
  diag_->ReadDialogMode(names.file, names.section);
}

Qv6Device::~Qv6Device() {
  // The dialog goes first, while the operations its buttons reach still work.
  diag_.reset();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    if (polling_) StopPolling();
  }
  JoinPollingThreads();
  {
    std::lock_guard lock(mutex_);
    Disconnect();
    DeleteModels();
  }
  ReapParkedPollingThreads();
}

// ---- Model operations ----

int Qv6Device::GetStatus(int* status, int* errors) {
  if (status != nullptr) *status = 0;
  if (errors != nullptr) *errors = 0;
  std::lock_guard lock(mutex_);
  if (!Serving()) return 0;
  auto words = std::pair{0u, 0u};
  const int result = model_->ReadStatusForHost(events_.mode() != 0, &words.first, &words.second);
  if (status != nullptr) *status = static_cast<int>(words.first);
  if (errors != nullptr) *errors = static_cast<int>(words.second);
  // The host has the lost document's report once a status read showed it. One that failed (a driver fault
  // at it) showed nothing: the report's event 2 comes again (RaiseReportAgainIfUnread).
  if (result && documentLost_) reportUnread_.reset();
  if (!result && documentLost_ && reportUnread_) reportReadFailed_ = true;
  if (result && (enableRefused_ || documentLost_ || model_->held().failed())) {
    if (status != nullptr) *status = static_cast<int>(static_cast<uint32_t>(*status) | QV6_STATUS_ERROR);
    if (errors != nullptr) *errors = static_cast<int>(static_cast<uint32_t>(*errors) | QV6_ERRORS_DEVICE);
  }
  return result;
}

int Qv6Device::InitDeviceFromFile(const char* file, const char* section) {
  std::lock_guard lock(mutex_);
  const int result = Dispatch(0, [&](DeviceModel& m) { return m.InitDeviceFromFile(file, section); });
  if (result) enableRefused_ = false;
  if (result && file && section) diag_->SetIniFiles(file, section);
  return result;
}

int Qv6Device::SetMechConfig(const char* file, int flag) {
  return Dispatch(0, [&](DeviceModel& m) { return m.SetMechConfig(file, flag); });
}

int Qv6Device::GetMechConfig(const char* file, int flag) {
  return Dispatch(0, [&](DeviceModel& m) { return m.GetMechConfig(file, flag); });
}

int Qv6Device::GetCfgData(int type, void* buffer, int length) {
  return Dispatch(0, [&](DeviceModel& m) { return m.GetCfgData(type, buffer, length); });
}

int Qv6Device::SetCfgData(int type, const void* data, int length) {
  return Dispatch(0, [&](DeviceModel& m) { return m.SetCfgData(type, data, length); });
}

int Qv6Device::ReadNewImage(const NewImageRequest& request) {
  std::lock_guard lock(mutex_);
  if (!connected_ || !Serving()) return 0;
  return model_->ReadNewImage(request);
}

const char* Qv6Device::GetMicrCodelinePtr() {
  return Dispatch<const char*>(nullptr, [](DeviceModel& m) { return m.GetMicrCodelinePtr(); });
}

void* Qv6Device::GetFrontImageDIBPtr() {
  return Dispatch<void*>(nullptr, [](DeviceModel& m) { return m.GetFrontImageDIBPtr(); });
}

void* Qv6Device::GetRearImageDIBPtr() {
  return Dispatch<void*>(nullptr, [](DeviceModel& m) { return m.GetRearImageDIBPtr(); });
}

bool Qv6Device::RefuseUnconfigured(const char* call) {
  if (model_->Configured()) return false;
  enableRefused_ = true;
  g_Log.WriteFormatted(kLogEvent, "%s: scanner not configured\n", call);
  return true;
}

bool Qv6Device::RefuseUnread(const char* call) {
  if (events_.mode() != 0) return false;
  if (model_->RefuseOverFailedFetch(call)) return true;
  if (!documentLost_ || !reportUnread_) return false;
  g_Log.WriteFormatted(kLogEvent, "%s: the report of the document the last connection lost is not read\n",
                       call);
  return true;
}

bool Qv6Device::HoldForReport(const HeldEnable::Request& call) {
  HeldEnable& held = model_->held();
  return held.ReportOpen() && held.Hold(call);
}

int Qv6Device::CarryOutHeldForReport(const HeldEnable::Request& call) {
  return call.On(*this);
}

bool Qv6Device::ReportReachesHost() const {
  if (events_.mode() != QV6_EVENT_MODE_CALLBACKS) return true;
  // After event 0, when the host takes that one.
  return events_.Get(QV6_EVENT_STATUS) != nullptr &&
         (events_.Get(QV6_EVENT_CONNECTED) == nullptr || connectionHeard_);
}

void Qv6Device::RaiseLostDocumentReport() {
  // A host that sets its event functions once QV6OpenConnection returned may not have them in place yet
  // (the polling thread connects at once): raised now, the report's event 2 would reach no one, and the
  // host's first enable would take the error away unread. It waits for them with what the host asks.
  if (!ReportReachesHost()) {
    model_->held().AwaitReportFunction();
    return;
  }
  g_Log.Write(kLogEvent, "Status Chg\n");
  std::optional<uint64_t> posted;
  reportReadFailed_ = false;
  events_.Deliver(QV6_EVENT_STATUS, 0, &posted);
  // A close or a lost link inside the report's event ended what was held with the connection.
  if (closing_ || !model_ || !model_->held().ReportOpen()) return;
  // A program that takes its events as thread messages handles the report, and its event 0 before it,
  // only after this returns: what it asks there waits until its thread has handled the report (a poll
  // tick ends it), or the enable would feed and take the error away before the program read it.
  if (posted) {
    model_->held().AwaitReportMessage(events_.thread(), *posted);
    return;
  }
  if (RaiseReportAgainIfUnread()) return;
  EndLostDocumentReport();
}

bool Qv6Device::RaiseReportAgainIfUnread() {
  if (!reportReadFailed_ || !reportUnread_) return false;
  g_Log.Write(kLogEvent, "Status read of the lost document's report failed: raised again\n");
  model_->held().RaiseReportAgain();
  return true;
}

void Qv6Device::EndLostDocumentReport() {
  model_->held().EndReport();
  if (model_->held().CarryOut(
          [this](const HeldEnable::Request& call) { return CarryOutHeldForReport(call); }))
    return;
  g_Log.Write(kLogEvent, "Status Chg\n");
  events_.Deliver(QV6_EVENT_STATUS, 0);
}

// An enable on a scanner the host has not configured feeds nothing: the model stops the feeder as asked
// for a stop, and the call fails rather than leave the host waiting for a document.
int Qv6Device::EnableScan(int on) {
  std::lock_guard lock(mutex_);
  if (!Serving()) return 0;
  const bool refused = on != 0 && RefuseUnconfigured("EnableScan");
  if (!refused && HoldForReport({on})) return 1;
  if (!refused && on != 0 && RefuseUnread("EnableScan")) return 0;
  model_->NoteHostEnable();
  const int result = model_->EnableScan(on);
  if (refused) return 0;
  if (result && on != 0) ClearLostDocument();
  return result;
}

int Qv6Device::EnablePartialScan(int on, int value) {
  std::lock_guard lock(mutex_);
  if (!Serving()) return 0;
  const bool refused = on != 0 && RefuseUnconfigured("EnablePartialScan");
  if (!refused && HoldForReport({on, value})) return 1;
  if (!refused && on != 0 && RefuseUnread("EnablePartialScan")) return 0;
  model_->NoteHostEnable();
  const int result = model_->EnablePartialScan(on, value);
  if (refused) return 0;
  if (result && on != 0) ClearLostDocument();
  return result;
}

// Only a series whose early scan feeds refuses it on a scanner the host has not configured; on the others
// the call does nothing and answers 1.
int Qv6Device::EnableEarlyScan() {
  std::lock_guard lock(mutex_);
  if (!Serving()) return 0;
  if (!model_->EarlyScanFeeds()) return model_->EnableEarlyScan();
  if (RefuseUnconfigured("EnableEarlyScan")) return 0;
  if (HoldForReport(HeldEnable::Request::EarlyScan())) return 1;
  if (RefuseUnread("EnableEarlyScan")) return 0;
  const int result = model_->EnableEarlyScan();
  if (result) ClearLostDocument();
  return result;
}

int Qv6Device::SetDestinationPocket(int pocket) {
  return Dispatch(0, [&](DeviceModel& m) { return m.SetDestinationPocket(pocket); });
}

int Qv6Device::EjectDocument(int value) {
  // Two separate locked phases: another thread's operation may come in between.
  EnableScan(0);
  return Dispatch(0, [&](DeviceModel& m) { return m.EjectDocument(value); });
}

int Qv6Device::ClearPowerOnFlag() {
  return Dispatch(0, [](DeviceModel& m) { return m.ClearPowerOnFlag(); });
}

int Qv6Device::ClearErrors() {
  std::lock_guard lock(mutex_);
  if (!Serving()) return 0;
  if (HoldForReport(HeldEnable::Request::ClearErrors())) return 1;
  model_->ForgetShownFault();
  const int result = model_->ClearErrors();
  if (result) {
    enableRefused_ = false;
    // A host without events has the lost document's report only from the status words: a clear before
    // it read them leaves it there.
    if (events_.mode() != 0 || !reportUnread_) ClearLostDocument();
  }
  return result;
}

int Qv6Device::Rs232Tx(const void* data, int length) {
  return Dispatch(0, [&](DeviceModel& m) { return m.Rs232Tx(data, length); });
}

int Qv6Device::Rs232Rx(void* buffer, int* count) {
  return Dispatch(0, [&](DeviceModel& m) { return m.Rs232Rx(buffer, count); });
}

int Qv6Device::SelfCalib(int value) {
  return Dispatch(0, [&](DeviceModel& m) { return m.SelfCalib(value); });
}

int Qv6Device::GetOperatingMode(int* mode) {
  if (mode == nullptr) return 0;
  *mode = 0;
  return Dispatch(0, [&](DeviceModel& m) { return m.GetOperatingMode(mode); });
}

int Qv6Device::MaintenanceMode(int value) {
  return Dispatch(0, [&](DeviceModel& m) { return m.MaintenanceMode(value); });
}

int Qv6Device::SetConfigMicrGain(int a, int b) {
  return Dispatch(0, [&](DeviceModel& m) { return m.SetConfig_MicrGain(a, b); });
}

int Qv6Device::SetConfigMicrAgc(int a, int b) {
  return Dispatch(0, [&](DeviceModel& m) { return m.SetConfig_MicrAgc(a, b); });
}

int Qv6Device::SetConfigScanMode(int mode) {
  return Dispatch(0, [&](DeviceModel& m) { return m.SetConfig_ScanMode(mode); });
}

int Qv6Device::SetBmpToPrintEX(const void* bits, int width, int rows, int position1, int position2,
                               int flags) {
  return Dispatch(
      0, [&](DeviceModel& m) { return m.SetBmpToPrint(bits, width, rows, position1, position2, flags); });
}

int Qv6Device::StringToPrintEX(const char* text, int length, int position1, int position2, int flags) {
  return Dispatch(0,
                  [&](DeviceModel& m) { return m.StringToPrint(text, length, position1, position2, flags); });
}

int Qv6Device::Frank(int value) {
  g_Log.Write(kLogEvent, "Qv6Device::Frank\n");
  return Dispatch(kNoFranker, [&](DeviceModel& m) { return m.Frank(value); });
}

int Qv6Device::GetInfo(uint8_t* buffer, size_t size) {
  if (buffer == nullptr) return 0;
  return Dispatch(0, [&](DeviceModel& m) { return m.ReadIdentity(buffer, size); });
}

bool Qv6Device::HeldCallFailed() {
  return Dispatch(false, [](DeviceModel& m) { return m.held().failed(); });
}

// ---- Events ----

int Qv6Device::SetEventFunction(int event, QV6EventCallback fn) {
  QV6EventCallback previous = nullptr;
  if (!events_.Set(event, fn, &previous)) return 0;
  // A host that clears its event 0 function and sets one again hears of the connection again.
  if (event == QV6_EVENT_CONNECTED && fn == nullptr) connectionClaimed_ = false;
  // The connection came up before the host set its event 0 function: it hears of it now, unless the
  // polling thread's own event 0 took this function already (NotifyConnected), or the connection closes
  // (a host thread that looked it up before another closed it: nothing reaches the host after the close).
  if (event == QV6_EVENT_CONNECTED && connected_ && !closing_ && previous == nullptr && fn != nullptr &&
      !connectionClaimed_.exchange(true)) {
    fn(0, 0);
    connectionHeard_ = true;
  }
  return 1;
}

int Qv6Device::NotifyConnected() {
  g_Log.Write(kLogEvent, "Connected\n");
  // The host may set its event 0 function on its own thread meanwhile (SetEventFunction): one of the two
  // calls it, once.
  QV6EventCallback fn = events_.Get(QV6_EVENT_CONNECTED);
  if (fn != nullptr && connectionClaimed_.exchange(true)) fn = nullptr;
  const int delivered = events_.DeliverWith(fn, QV6_EVENT_CONNECTED, 0) ? 1 : 0;
  if (fn != nullptr) connectionHeard_ = true;
  return delivered;
}

int Qv6Device::NotifyDisconnected() {
  g_Log.Write(kLogEvent, "DisConnected\n");
  return events_.Deliver(QV6_EVENT_DISCONNECTED, 0) ? 1 : 0;
}

int Qv6Device::PassEventTable(bool reportLost) {
  if (model_) {
    model_->BindEvents(&events_);
    model_->SetEventMode(events_.mode());
    // What the host asks for inside event 0 waits for the lost document's report. Carried out later than
    // the report's end (behind a status change's message the series waits for, say), such a call still
    // ends the report's error, as the same call made after the report does.
    if (reportLost) {
      model_->held().BeginReport();
      model_->held().OnReportCallCarriedOut([this](const HeldEnable::Request& call) {
        const bool clear = call.call == HeldEnable::Call::kClearErrors;
        if (call.on == 0 && !clear) return;  // a disable leaves the error, as when made directly
        if (!clear || events_.mode() != 0 || !reportUnread_) ClearLostDocument();
      });
    }
  }
  return NotifyConnected();
}

// ---- Connection life ----

void Qv6Device::SetDescriptor(const std::string& descriptorIni, const std::string& descriptorSection) {
  std::lock_guard lock(mutex_);
  descriptorIni_ = descriptorIni;
  descriptorSection_ = descriptorSection;
}

int Qv6Device::OpenConnection(int mode, uint32_t messageId, uint32_t threadId,
                              const std::string& descriptorIni, const std::string& descriptorSection) {
  SetDescriptor(descriptorIni, descriptorSection);
  std::lock_guard lock(mutex_);
  platform::ThreadId target = 0;
  if (mode == QV6_EVENT_MODE_MESSAGES) target = threadId != 0 ? threadId : platform::GetCurrentThreadId();
  events_.SetDelivery(mode, target, messageId);
  return StartPolling();
}

int Qv6Device::CloseConnection() {
  std::lock_guard lock(mutex_);
  // The host hears nothing of this connection from here on: what is in flight now is not delivered,
  // whatever the tick that may still run reads.
  // A next connection to the scanner may start before this one's model goes: it learns it from here.
  if (connected_ && model_ && !atClose_) {
    atClose_ = DocumentToLeave();
    if (!scannerKey_.empty()) leftAtClose_ = InFlightLedger::Put(scannerKey_, *atClose_);
  }
  closing_ = true;
  StopPolling();
  ParkOwnPollingThread();
  events_.SetMode(0);
  if (model_) model_->Closing();
  return 1;
}

void Qv6Device::Shutdown() {
  CloseConnection();
  JoinPollingThreads();
}

int Qv6Device::Connect() {
  std::lock_guard lock(mutex_);
  // A connection closed before its first connect takes nothing over from the scanner's last one (its
  // lost document stays for the next connection to report).
  if (closing_) return 0;
  // The dialog reads its display mode at every attempt; one in view lists the descriptor INI.
  const DescriptorNames names =
      descriptorIni_.empty() ? DefaultDescriptorNames() : DescriptorNames{descriptorIni_, descriptorSection_};
  if (diag_->ReadDialogMode(names.file, names.section))
    diag_->AddDescriptorIniRows(names.file, names.section);
  bool lost = false;  // a document the last connection to this scanner lost: reported after event 0
  if (!connected_) {
    DeleteModels();
    ProbeContext context{descriptorIni_, descriptorSection_, diag_.get()};
    for (auto& probe : probes_) {
      if (auto model = probe->Probe(context)) {
        model_ = std::move(model);
        scannerKey_ = probe->ScannerKey();
        connectionClaimed_ = false;
        connectionHeard_ = false;
        connected_ = true;
        lost = TakeDocumentLeftInFlight();
        break;
      }
    }
    if (!connected_) {
      DeleteModels();
      CloseTransports();
    }
  }
  if (connected_) {
    PassEventTable(lost);
    // The lost document's event 2 follows event 0 at once: a host that enables as soon as it hears of the
    // connection would otherwise feed the next document first and clear the error unread.
    if (lost) RaiseLostDocumentReport();
  } else {
    DeleteModels();
  }
  ReportConnect();
  g_Log.WriteFormatted(kLogApi, "Connected: %s\n", connected_ ? "Yes" : "No");
  return connected_ ? 1 : 0;
}

int Qv6Device::Disconnect() {
  std::lock_guard lock(mutex_);
  if (!connected_) return 1;
  LeaveDocumentInFlight();
  DeleteModels();
  CloseTransports();
  connected_ = false;
  if (diag_) {  // gone already when the device is being destroyed
    diag_->SetStatusText("Scanner disconnect");
    diag_->SetConnected(false);
  }
  NotifyDisconnected();
  return 1;
}

// What the diagnostics dialog shows of a connect attempt (under the mutex).
void Qv6Device::ReportConnect() {
  if (!connected_) {
    // Only a dialog in view re-reads its mode on a failed attempt (each poll tick makes one).
    if (diag_->Shown()) {
      diag_->SetStatusText("Not connected");
      const DescriptorNames names = descriptorIni_.empty()
                                        ? DefaultDescriptorNames()
                                        : DescriptorNames{descriptorIni_, descriptorSection_};
      diag_->ReadDialogMode(names.file, names.section);
    }
    return;
  }
  diag_->SetWaitForClose();
  diag_->SetConnected(true);
  if (!diag_->Shown()) return;
  diag_->SetStatusText("Reading scanner info");
  std::array<uint8_t, 256> info{};
  if (GetInfo(info.data(), info.size()))
    diag_->AddIdentityRows(reinterpret_cast<const char*>(info.data()), info.size());
  platform::Sleep(1000);
  int status = 0, errors = 0;
  GetStatus(&status, &errors);
  diag_->AddStatusRow("Initial Status", static_cast<uint32_t>(status), static_cast<uint32_t>(errors));
  diag_->SetStatusText("Download Done");
}

void Qv6Device::LeaveDocumentInFlight() {
  if (!model_ || scannerKey_.empty()) return;
  DeviceModel::FedDocument fed = DocumentToLeave();
  if (!atClose_) {
    InFlightLedger::Put(scannerKey_, fed);
    return;
  }
  // The close left its document already, and nothing is fed after it. This device may end long after it
  // (a tick that ran on, an export of another thread), when the scanner's next connection has taken that
  // entry and maybe left one of its own: only what a tick after the close saw of the document is added,
  // to the entry the close left while no connection took it.
  if (!atClose_->open) return;
  // Open at the close: lost, even when a tick after it fetched the rest without delivering it.
  fed.seen = fed.seen || atClose_->seen;
  if (!fed.open) fed.sequence = atClose_->sequence;
  fed.open = true;
  InFlightLedger::Update(scannerKey_, leftAtClose_, fed);
}

DeviceModel::FedDocument Qv6Device::DocumentToLeave() const {
  const DeviceModel::FedDocument fed = model_->DocumentInFlight();
  return !fed.open && reportUnread_ ? *reportUnread_ : fed;
}

void Qv6Device::ClearLostDocument() {
  documentLost_ = false;
  reportUnread_.reset();
}

bool Qv6Device::TakeDocumentLeftInFlight() {
  if (scannerKey_.empty()) return false;
  const std::optional<DeviceModel::FedDocument> fed = InFlightLedger::Take(scannerKey_);
  // A feed that took no document in (an empty hopper) left nothing behind: lost is only a document the
  // last connection fetched some of, or one the scanner still held when this one started.
  if (!fed || !(fed->seen || model_->HeldEarlierDocument(fed->sequence))) return false;
  g_Log.Write(kLogEvent, "Document fed under the last connection not delivered\n");
  documentLost_ = true;
  reportUnread_ = *fed;
  reportUnread_->seen = true;
  return true;
}

int Qv6Device::Poll() {
  std::lock_guard lock(mutex_);
  if (closing_) return 0;
  if (connected_) {
    if (model_ && model_->LinkCheck() != 0 && model_->PollStatus() != 0) {
      if (model_->held().ReportUnraised() && ReportReachesHost()) {
        RaiseLostDocumentReport();
      } else if (model_->held().ReportMessageHandled() && !RaiseReportAgainIfUnread()) {
        EndLostDocumentReport();
      }
      if (!closing_) model_->FailOverdueHeldCalls();
      return 0;
    }
    Disconnect();
    RestartPolling();
    return 1;
  }
  return Connect() ? 2 : 0;
}

int Qv6Device::UpdateFirmw(const uint8_t* image, size_t length) {
  std::lock_guard lock(mutex_);
  for (auto& probe : probes_) {
    if (int result = probe->UpdateFirmware(image, length)) return result;
  }
  return 0;
}

void Qv6Device::DeleteModels() {
  model_.reset();
}

void Qv6Device::CloseTransports() {
  for (auto& probe : probes_) probe->Close();
}

int Qv6Device::StartPolling() {
  std::lock_guard lock(mutex_);
  if (closing_) return 0;
  ReapEndedPollingThreads();
  if (!polling_) {
    auto thread = std::make_unique<PollingThread>(weak_from_this());
    if (!thread->Start()) return 0;  // its queue exists once Start returns
    polling_ = std::move(thread);
  }
  auto self = reinterpret_cast<intptr_t>(this);
  polling_->Post(kControlMessage, 1, 0);
  polling_->Post(kControlMessage, 2, self);
  polling_->Post(kControlMessage, 1, 1);
  return 1;
}

int Qv6Device::StopPolling() {
  std::lock_guard lock(mutex_);
  if (polling_) {
    polling_->Post(kControlMessage, 0, 0);
    retired_.push_back(std::move(polling_));
  }
  return 1;
}

int Qv6Device::RestartPolling() {
  StopPolling();
  return StartPolling();
}

void Qv6Device::ReapEndedPollingThreads() {
  platform::ThreadId self = platform::GetCurrentThreadId();
  std::erase_if(retired_, [self](const std::unique_ptr<PollingThread>& t) {
    return t->Id() != self && !t->Running();  // an ended thread joins at once
  });
}

void Qv6Device::ParkOwnPollingThread() {
  const platform::ThreadId self = platform::GetCurrentThreadId();
  for (auto& t : retired_) {
    if (t->Id() == self) ParkPollingThread(std::move(t));
  }
  std::erase(retired_, nullptr);
}

void Qv6Device::JoinPollingThreads() {
  std::vector<std::unique_ptr<PollingThread>> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(retired_);
    if (polling_) threads.push_back(std::move(polling_));
  }
  platform::ThreadId self = platform::GetCurrentThreadId();
  for (auto& t : threads) {
    if (t->Id() == self) {
      ParkPollingThread(std::move(t));  // our own thread: it ends after this tick
    } else {
      t.reset();  // joins
    }
  }
}

}  // namespace qv6
