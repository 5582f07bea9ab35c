// Qv6Device: the object behind one connection index.
//
// It holds at most one connected model, the connection's re-entrant mutex, its live event table and event
// mode, and its polling thread. Every operation the exports reach takes the mutex and forwards to the
// model; with no model, or once the connection is closing, an operation answers 0 (Frank: -1) without
// touching a scanner. The device is shared (the connection table and each running export or poll tick hold
// a reference), so a close on one thread never frees a device another thread is still using.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/device_model.h"
#include "device/event_table.h"
#include "device/series_probe.h"
#include "diag/diagnostic_popup.h"
#include "platform/thread.h"

namespace qv6 {

class PollingThread;

class Qv6Device : public std::enable_shared_from_this<Qv6Device> {
 public:
  // A device probing the series registered in the SeriesCatalog.
  Qv6Device();
  // A device probing the given series, in the given order.
  explicit Qv6Device(std::vector<std::unique_ptr<SeriesProbe>> probes);
  virtual ~Qv6Device();
  Qv6Device(const Qv6Device&) = delete;
  Qv6Device& operator=(const Qv6Device&) = delete;

  // ---- Model operations (under the mutex) ----
  int GetStatus(int* status, int* errors);
  int InitDeviceFromFile(const char* file, const char* section);
  int SetMechConfig(const char* file, int flag);
  int GetMechConfig(const char* file, int flag);
  int GetCfgData(int type, void* buffer, int length);
  int SetCfgData(int type, const void* data, int length);
  int ReadNewImage(const NewImageRequest& request);
  const char* GetMicrCodelinePtr();
  void* GetFrontImageDIBPtr();
  void* GetRearImageDIBPtr();
  int EnableScan(int on);
  int EnablePartialScan(int on, int value);
  int EnableEarlyScan();
  int SetDestinationPocket(int pocket);
  // Disables the scan (one lock), then ejects (a second lock).
  int EjectDocument(int value);
  int ClearPowerOnFlag();
  int ClearErrors();
  int Rs232Tx(const void* data, int length);
  int Rs232Rx(void* buffer, int* count);
  int SelfCalib(int value);
  int GetOperatingMode(int* mode);
  int MaintenanceMode(int value);
  int SetConfigMicrGain(int a, int b);
  int SetConfigMicrAgc(int a, int b);
  int SetConfigScanMode(int mode);
  int SetBmpToPrintEX(const void* bits, int width, int rows, int position1, int position2, int flags);
  int StringToPrintEX(const char* text, int length, int position1, int position2, int flags);
  int Frank(int value);
  // Copies the identity block of the connected scanner into buffer (at most size bytes).
  int GetInfo(uint8_t* buffer, size_t size);
  // A call the connection held (answered 1) failed since, and the host has not asked again.
  bool HeldCallFailed();

  // ---- Events ----
  // Stores fn for event 0..6 without taking the mutex; 0 for another event number. A first event-0
  // function set while connected (and not closing) is called at once with (0, 0) on the caller's thread.
  int SetEventFunction(int event, QV6EventCallback fn);
  const EventTable& events() const { return events_; }

  // ---- Connection life ----
  // Copies the descriptor INI names, sets the event delivery (mode 2: to threadId, or to the calling
  // thread when it is 0) and starts the polling thread. 1 when the polling thread runs.
  int OpenConnection(int mode, uint32_t messageId, uint32_t threadId, const std::string& descriptorIni,
                     const std::string& descriptorSection);
  // Sets the descriptor INI names without starting anything (immediate connections).
  void SetDescriptor(const std::string& descriptorIni, const std::string& descriptorSection);
  // Ends the polling thread and clears the event mode, so no event is delivered any more.
  int CloseConnection();
  // CloseConnection, then waits until every polling thread of the device has ended, so that the caller's
  // reference is the last one. Not from a polling thread of this device.
  void Shutdown();
  // Probes the series in order; on success hands over the event table and raises event 0.
  int Connect();
  // Drops the model, closes every transport, raises event 1. Only when connected.
  int Disconnect();
  // One poll tick: 0 keep the timer, 1 switch to the check timer, 2 switch to the poll timer.
  int Poll();
  // Firmware download through a series transport without a connected model (temporary devices).
  int UpdateFirmw(const uint8_t* image, size_t length);

  bool connected() const { return connected_.load(); }
  bool closing() const { return closing_.load(); }
  platform::RecursiveMutex& mutex() { return mutex_; }
  // The status word the status trace last reported.
  uint32_t previousStatus() const { return previousStatus_.load(); }
  void setPreviousStatus(uint32_t status) { previousStatus_.store(status); }
  // The connection's diagnostics dialog.
  CDiagnosticPopup& diagnostics() { return *diag_; }

 private:
  friend class PollingThread;

  // Whether calls reach the model: one is connected and the connection is not closing. An export that
  // looked the connection up before a close and takes the mutex after it (it waited behind a poll tick
  // whose callback closed, say) must not feed, nor touch the scanner, once QV6CloseConnection returned.
  bool Serving() const;
  // Runs op on the model under the mutex; `none` when the connection does not serve calls.
  template <class R, class Op>
  R Dispatch(R none, Op op);

  int StartPolling();
  int StopPolling();
  int RestartPolling();
  void DeleteModels();
  void CloseTransports();
  // Hands the event table to the model; `reportLost`: a lost document's report follows event 0, and what
  // the host asks inside event 0 waits for it.
  int PassEventTable(bool reportLost);
  int NotifyConnected();
  int NotifyDisconnected();
  void ReportConnect();
  // Refuses a call that would enable scanning on a scanner the host has not configured (after a
  // reconnect, a new connection is not): the status shows a device error until the host configures or
  // clears. True when refused.
  bool RefuseUnconfigured(const char* call);
  // A host without events (event mode 0) learns what went wrong only from the status words: an enable it
  // makes before a status read showed the failed fetch of the last feed's document, or the report of a
  // document the scanner's last connection lost, is refused (logged), and the words keep showing it. True
  // when refused.
  bool RefuseUnread(const char* call);
  // What the model leaves in flight as it goes: kept for the next connection to the same scanner.
  void LeaveDocumentInFlight();
  // At connection: a document the last connection to this scanner fed and did not deliver is reported
  // (the status shows the device error); true when there is one, whose event 2 the caller raises.
  bool TakeDocumentLeftInFlight();
  // What this connection leaves in flight for the next one: the model's document, or else a lost
  // document's report no status read showed yet (a link that went again before the host read it).
  DeviceModel::FedDocument DocumentToLeave() const;
  // The host enabled or cleared: the lost document's error is over.
  void ClearLostDocument();
  // Holds `call` in the model's held calls when a lost document's report is under way; true when held. A
  // disable is never held: it drops what is held (the host asked for a stopped feeder since).
  bool HoldForReport(const HeldEnable::Request& call);
  // Raises the lost document's event 2 (event 0 has gone out, with what the host asked for inside it
  // held), then ends the report, unless the connection closed or lost its scanner meanwhile; a report
  // posted as a thread message ends once its thread has handled it. One that cannot reach the host yet
  // (ReportReachesHost) waits for the poll after it can, holding what the host asks meanwhile.
  void RaiseLostDocumentReport();
  // Whether the report's event 2 reaches the host now: events as messages, or an event 2 function in
  // place (and event 0 delivered to the host before it, when the host has an event 0 function).
  bool ReportReachesHost() const;
  // The report ends: what was held for it is carried out.
  void EndLostDocumentReport();
  // As the report's event 2 (or its message) is done: when a status read the host made since it was
  // raised failed and none showed the report, the host has not read the lost document's error. The report
  // stays, holding what the host asks, and its event 2 is raised again at the next poll (within the bound
  // of a report not raised). True when so.
  bool RaiseReportAgainIfUnread();
  // One call held for the report, carried out through this connection's own call.
  int CarryOutHeldForReport(const HeldEnable::Request& call);
  // Joins every polling thread this device started, except the calling one.
  void JoinPollingThreads();
  // Frees retired polling threads that have already ended, so reconnect cycles leave nothing behind.
  void ReapEndedPollingThreads();
  // Parks the calling thread's own retired polling thread, so that a close from inside a callback
  // leaves it where the program's next reap (or its exit) joins it, even before the device goes.
  void ParkOwnPollingThread();

  mutable platform::RecursiveMutex mutex_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> closing_{false};
  // Event 0 of the connection went to the host's function (claimed: that call is under way; heard: it
  // returned), as the connection came up or when the host set that function later; once per connection.
  std::atomic<bool> connectionClaimed_{false};
  std::atomic<bool> connectionHeard_{false};
  std::atomic<uint32_t> previousStatus_{0};
  std::string descriptorIni_;
  std::string descriptorSection_;
  EventTable events_;
  std::vector<std::unique_ptr<SeriesProbe>> probes_;
  std::unique_ptr<DeviceModel> model_;
  std::unique_ptr<PollingThread> polling_;               // guarded by mutex_
  std::vector<std::unique_ptr<PollingThread>> retired_;  // told to end, not yet joined
  std::unique_ptr<CDiagnosticPopup> diag_;
  // The scanner the model is connected to, as its probe names it.
  std::string scannerKey_;
  // The model's document in flight when the host closed the connection (its events end there).
  std::optional<DeviceModel::FedDocument> atClose_;
  // The ledger's ticket of what the close left for the next connection.
  uint64_t leftAtClose_ = 0;
  // Device errors the connection adds to the model's status words: an enable refused for a missing
  // configuration, a document of the last connection lost.
  // A held call that failed when carried out (the model's held calls tell) adds one as well.
  bool enableRefused_ = false;
  bool documentLost_ = false;
  // The lost document reported, until a status read showed the report.
  std::optional<DeviceModel::FedDocument> reportUnread_;
  // A status read of the host failed since the report's event 2 was last raised.
  bool reportReadFailed_ = false;
};

}  // namespace qv6
