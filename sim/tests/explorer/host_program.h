// The random host explorer's action model: what a host program does (an action), from where (its own
// thread, inside an event function, inside its message thread's handling of an event, or handed to that
// thread), and how long it takes there; and the program a seed draws: the model, the first event mode,
// the bound of the held calls, the driver faults at random calls, and the steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace sim::testing::explorer {

enum class Action {
  kEnable,         // QV6EnableScan
  kPartialEnable,  // QV6EnablePartialScan with every piece asked for
  kEarlyScan,      // QV6EnableEarlyScan
  kDisable,        // QV6DisableScan
  kClearErrors,    // QV6ClearErrors
  kStatus,         // QV6GetStatus
  kCodeLine,       // QV6GetMicrCodelinePtr
  kFront,          // QV6GetFrontImageDIBPtr
  kRear,           // QV6GetRearImageDIBPtr
  kModelInfo,      // the model's own getters: QV6GetInfo, QV6GetOperatingMode
  kCloseReopen,    // QV6CloseConnection; the host's own thread then opens a new connection
  kUnplug,         // the scanner leaves the bus; the host's own thread plugs it in again a while later
};

enum class Place {
  kOwnThread,  // the host's own thread
  kEvent,      // inside the event function of the next event `event` (event modes 1 and 2)
  kMessage,    // inside the message thread's handling of the next event `event` (event mode 2)
  kWorker,     // handed to the host's message thread, which makes it between its other messages
};

struct Step {
  Action action = Action::kEnable;
  Place place = Place::kOwnThread;
  int event = 2;     // kEvent, kMessage
  bool wait = true;  // kEvent, kMessage: the own thread waits until it was made (or the event never came)
  int sleepMs = 0;   // inside the event or message, after the action: a callback that takes its time
  int pauseMs = 0;   // the own thread, after the step
  int nextMode = 1;  // kCloseReopen: the event mode of the next connection
  int offMs = 0;     // kUnplug: how long the scanner stays off the bus
};

struct HostProgram {
  uint64_t seed = 0;
  std::string model;
  int firstMode = 1;                 // the event mode of the first connection
  int boundMs = 300;                 // the held calls' bound in force for the run
  bool samplesBeforeImages = false;  // first series: samples ready one status before the images
  int documents = 0;                 // the hopper: more than the program can feed
  // The own thread is held up this long (as a loaded machine holds it up) right after QV6OpenConnection
  // returned a connection; drawn programs are not.
  int heldUpMs = 0;
  std::vector<ScheduledDriverFault> faults;
  std::vector<Step> steps;
};

// What the explorer needs to know of a model: its series' ways that change what a host can expect.
struct ModelFacts {
  bool firstSeries = false;     // a clear is a stop of the feeder; two held calls are carried out in order
  bool earlyScanFeeds = false;  // QV6EnableEarlyScan feeds a document (else it does nothing)
  int cycleCalls = 0;           // the I/O calls of a clean document cycle (where faults are spread)
};
ModelFacts FactsOf(const std::string& model);

// The program `seed` draws; `model` empty: drawn by the seed too.
HostProgram DrawProgram(uint64_t seed, const std::string& model);

const char* NameOf(Action action);
// "enable inside event 3, sleeping 450 ms there", "status read from the own thread, then 20 ms", ...
std::string Describe(const Step& step);
// The model, modes, faults and every step, numbered, a line each.
std::string Describe(const HostProgram& program);

}  // namespace sim::testing::explorer
