// The random host explorer's host: plays a drawn HostProgram against a simulated scanner through the
// device library's exports, as a bank's program with three threads of its own would: its own thread runs
// the steps in order, its event functions (on the library's polling thread) make the steps armed for an
// event, and its message thread makes those handed to it and, in event mode 2, those armed for an event's
// message. Every function reads the status words inside event 2 and configures a new connection inside
// event 0; without events the host fetches the pieces through the getters.
//
// After the last step the host waits until what its last calls set going has settled, fetches (without
// events) what the document in hand still shows ready, closes, and opens one more connection, which
// reports a document the last one left in flight. Everything goes to a Journal for the oracle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "explorer/connection_in_use.h"
#include "explorer/host_program.h"
#include "explorer/journal.h"
#include "explorer/recorder.h"
#include "sim/simulator.h"

namespace sim::testing::explorer {

class MessageThread;

class ExplorerHost {
 public:
  // `onHang` is called (from a watchdog thread) when nothing has moved for `hangLimit`; it should not
  // return (the call that hangs cannot be taken back).
  ExplorerHost(const HostProgram& program, SimulatedScanner& scanner,
               std::function<void(const std::string& doing)> onHang, std::chrono::seconds hangLimit);
  ~ExplorerHost();
  ExplorerHost(const ExplorerHost&) = delete;
  ExplorerHost& operator=(const ExplorerHost&) = delete;

  Journal Run();

  // The library's event function and the message thread's handler, for the current host.
  static void OnEvent(int event, intptr_t value);
  void OnEventMessage(int event);
  void OnWorkMessage(int armedId);

 private:
  // A step armed for an event, an event's message, or the message thread.
  struct Armed {
    enum class State { kWaiting, kTaken, kDone, kDropped };
    int id = 0;
    size_t step = 0;
    Place place = Place::kOwnThread;
    int event = 0;
    State state = State::kWaiting;
  };

  // The steps.
  void RunStep(size_t k);
  void RunArmedStep(size_t k, Place place);
  void Perform(size_t k, From from);
  // Makes the call on the connection in use and records it (with the status words `status` points at once
  // it returned); `made`, if given, gets the record as the call began.
  int CallExport(Call call, From from, int step, const std::function<int(int index)>& make,
                 const int* status = nullptr, CallRecord* made = nullptr);
  uint32_t ReadStatus(From from, int step);
  void GetPiece(Call call, From from, int step);
  void ModelInfo(From from, int step);
  void Unplug(size_t k, From from);
  void HandleEvent(int event, intptr_t value);
  void RunTaken(Place place, int event, From from);
  // The first step armed for `place` and `event` (or the one of `armedId`) still waiting: its id and step.
  std::optional<std::pair<int, size_t>> Take(Place place, int event, int armedId = 0);
  void Finish(int armedId);

  // Connections. `reopenAs`: a close off the own thread asks it to open the next connection so.
  void Close(From from, int step, std::optional<int> reopenAs = std::nullopt);
  bool Open(int mode);
  void Configure(From from);
  void Upkeep();
  void Replug();

  // After the program.
  void Settle();
  void Drain();
  void Collect();
  void WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds atLeast);

  void Progress(const std::string& doing);
  void Watch();
  std::string ArmedSummary();  // with mutex_ held

  const HostProgram& program_;
  SimulatedScanner& scanner_;
  Recorder recorder_;
  std::function<void(const std::string&)> onHang_;
  std::chrono::seconds hangLimit_;

  ConnectionInUse connection_;
  std::atomic<uint64_t> events_{0};

  // Without events a getter's piece lives until the host's next call: the piece is copied before any other
  // call of the host's threads goes out.
  std::shared_mutex pieces_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Armed> armed_;
  int nextArmedId_ = 1;
  bool configured_ = false;          // the connection in use was configured (by event 0 or the own thread)
  bool eventZero_ = false;           // its event 0 came (and configures it)
  bool opening_ = false;             // QV6OpenConnection is under way: the host has no index yet
  std::optional<int64_t> replugAt_;  // the program unplugged the scanner: plug it in again then
  bool replugged_ = false;           // since the connection opened (a host without events reopens)
  std::string doing_;
  std::atomic<int64_t> progressMs_{0};
  bool stop_ = false;

  std::unique_ptr<MessageThread> messages_;
  std::thread watchdog_;
};

}  // namespace sim::testing::explorer
