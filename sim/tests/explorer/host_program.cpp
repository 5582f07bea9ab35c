#include "explorer/host_program.h"

#include <algorithm>
#include <sstream>

#include "explorer/draw.h"
#include "fault_sweep_exclusions.h"
#include "host_settings.h"

namespace sim::testing::explorer {
namespace {

constexpr DriverFault kKinds[] = {DriverFault::kFail,  DriverFault::kNoAnswer, DriverFault::kZeroBytes,
                                  DriverFault::kShort, DriverFault::kOversize, DriverFault::kGarbage,
                                  DriverFault::kUnplug};

// The I/O calls of a clean cycle, as the fault sweep counts them for a host enabling inside event 2; only
// where the faults are spread depends on them.
struct KnownModel {
  const char* name;
  ModelFacts facts;
};
constexpr KnownModel kModels[] = {
    {"QV600", {true, false, 150}}, {"QV605", {true, false, 150}},  {"QV620", {false, false, 46}},
    {"QV602", {false, false, 46}}, {"KWL602", {false, false, 46}}, {"QV702", {false, false, 46}},
    {"KWL603", {false, true, 21}}, {"QV630", {false, true, 21}},   {"QV840", {false, true, 21}},
    {"QV625", {false, true, 21}},  {"QV640", {false, true, 101}},  {"QV9120", {false, true, 21}},
    {"RM70", {false, false, 67}},  {"RM70KF", {false, false, 67}}, {"KQV8", {false, false, 117}},
};

Action DrawAction(Draw& d, int mode, const ModelFacts& facts) {
  using A = Action;
  const int early = facts.earlyScanFeeds ? 8 : 2;
  if (mode == 0) {
    // Without events the host fetches each piece itself, and reads the status words to know when.
    return d.Weighted<A>({{A::kEnable, 18},
                          {A::kPartialEnable, 3},
                          {A::kEarlyScan, early},
                          {A::kDisable, 5},
                          {A::kClearErrors, 5},
                          {A::kStatus, 22},
                          {A::kCodeLine, 9},
                          {A::kFront, 9},
                          {A::kRear, 9},
                          {A::kModelInfo, 2},
                          {A::kCloseReopen, 4},
                          {A::kUnplug, 3}});
  }
  return d.Weighted<A>({{A::kEnable, 24},
                        {A::kPartialEnable, 4},
                        {A::kEarlyScan, early},
                        {A::kDisable, 6},
                        {A::kClearErrors, 7},
                        {A::kStatus, 10},
                        {A::kCodeLine, 3},
                        {A::kFront, 3},
                        {A::kRear, 3},
                        {A::kModelInfo, 2},
                        {A::kCloseReopen, 5},
                        {A::kUnplug, 5}});
}

Place DrawPlace(Draw& d, int mode) {
  using P = Place;
  if (mode == 0) return d.Weighted<P>({{P::kOwnThread, 80}, {P::kWorker, 20}});
  if (mode == 1) return d.Weighted<P>({{P::kOwnThread, 45}, {P::kEvent, 45}, {P::kWorker, 10}});
  return d.Weighted<P>({{P::kOwnThread, 40}, {P::kEvent, 25}, {P::kMessage, 25}, {P::kWorker, 10}});
}

// How long a callback takes after its action: most return at once, some write a file, some take longer
// than the bound of the held calls (a slow share).
int DrawSleep(Draw& d, int boundMs) {
  const int kind = d.Weighted<int>({{0, 55}, {1, 30}, {2, 15}});
  if (kind == 0) return 0;
  if (kind == 1) return d.Between(5, 40);
  return boundMs * d.Between(12, 22) / 10;
}

int DrawPause(Draw& d) {
  const int kind = d.Weighted<int>({{0, 30}, {1, 30}, {2, 25}, {3, 15}});
  if (kind == 0) return 0;
  if (kind == 1) return d.Between(1, 2) * kPollMs;
  if (kind == 2) return d.Between(20, 100);
  return d.Between(200, 600);
}

Step DrawStep(Draw& d, int mode, const ModelFacts& facts, int boundMs) {
  Step s;
  s.action = DrawAction(d, mode, facts);
  s.place = DrawPlace(d, mode);
  if (s.place == Place::kEvent || s.place == Place::kMessage) {
    s.event = d.Weighted<int>({{0, 3}, {1, 2}, {2, 30}, {3, 25}, {4, 15}, {5, 12}, {6, 13}});
    // Events 0 and 1 come only when the link comes and goes: the host does not wait for them.
    s.wait = s.event >= 2 && d.Percent(75);
    s.sleepMs = DrawSleep(d, boundMs);
  }
  s.pauseMs = DrawPause(d);
  if (s.action == Action::kCloseReopen) s.nextMode = d.Weighted<int>({{0, 35}, {1, 35}, {2, 30}});
  if (s.action == Action::kUnplug) s.offMs = d.Between(0, 300);
  return s;
}

// FNV-1a: the same on every build.
uint64_t NameHash(const std::string& name) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  return h;
}

bool Feeds(Action a) {
  return a == Action::kEnable || a == Action::kPartialEnable || a == Action::kEarlyScan;
}

}  // namespace

ModelFacts FactsOf(const std::string& model) {
  for (const KnownModel& m : kModels) {
    if (model == m.name) return m.facts;
  }
  return {false, false, 40};
}

HostProgram DrawProgram(uint64_t seed, const std::string& model) {
  HostProgram p;
  p.seed = seed;
  const std::vector<std::string> models = ModelNames();
  Draw pick(seed);
  p.model = model.empty() ? models[static_cast<size_t>(pick.Between(0, static_cast<int>(models.size()) - 1))]
                          : model;
  // The program draws from the seed and the model, so that one seed plays another program on each model,
  // and the same whether the seed drew the model or a test named it.
  Draw d(seed ^ NameHash(p.model));
  const ModelFacts facts = FactsOf(p.model);
  p.firstMode = d.Weighted<int>({{0, 30}, {1, 40}, {2, 30}});
  p.boundMs = 100 * d.Between(2, 4);
  p.samplesBeforeImages = facts.firstSeries && d.Percent(50);
  int mode = p.firstMode;
  const int steps = d.Between(8, 24);
  for (int k = 0; k < steps; ++k) {
    p.steps.push_back(DrawStep(d, mode, facts, p.boundMs));
    if (p.steps.back().action == Action::kCloseReopen) mode = p.steps.back().nextMode;
  }
  // Every enable feeds one document at most: the hopper never runs dry.
  p.documents = 3 + static_cast<int>(std::count_if(p.steps.begin(), p.steps.end(),
                                                   [](const Step& s) { return Feeds(s.action); }));
  if (d.Percent(70)) {
    // Faults at random calls of some documents' cycles, a little past a clean cycle's end too (the host's
    // idle polls, its next enable).
    for (int n = 0; n < p.documents; ++n) {
      if (!d.Percent(50)) continue;
      const int call = d.Between(1, facts.cycleCalls * 3 / 2);
      p.faults.push_back({n, call, kKinds[d.Between(0, static_cast<int>(std::size(kKinds)) - 1)]});
    }
  }
  return p;
}

const char* NameOf(Action a) {
  static const char* const kNames[] = {"enable", "partial enable", "early scan", "disable",
                                       "clear",  "status read",    "code line",  "front",
                                       "rear",   "model info",     "close",      "unplug"};
  return kNames[static_cast<int>(a)];
}

std::string Describe(const Step& s) {
  std::ostringstream out;
  out << NameOf(s.action);
  switch (s.place) {
    case Place::kOwnThread:
      out << " from the own thread";
      break;
    case Place::kEvent:
      out << " inside event " << s.event;
      break;
    case Place::kMessage:
      out << " inside the message of event " << s.event;
      break;
    case Place::kWorker:
      out << " from the message thread";
      break;
  }
  if (s.place == Place::kEvent || s.place == Place::kMessage) {
    if (s.sleepMs > 0) out << ", sleeping " << s.sleepMs << " ms there";
    if (!s.wait) out << " (not waited for)";
  }
  if (s.action == Action::kCloseReopen) out << ", reopened in event mode " << s.nextMode;
  if (s.action == Action::kUnplug) out << ", off the bus " << s.offMs << " ms";
  if (s.pauseMs > 0) out << ", then " << s.pauseMs << " ms";
  return out.str();
}

std::string Describe(const HostProgram& p) {
  std::ostringstream out;
  out << "model " << p.model << ", event mode " << p.firstMode << ", bound " << p.boundMs << " ms, "
      << p.documents << " documents" << (p.samplesBeforeImages ? ", samples before images" : "") << "\n";
  out << "faults:";
  if (p.faults.empty()) out << " none";
  for (const ScheduledDriverFault& f : p.faults)
    out << " [" << testing::NameOf(f.fault) << " at call " << f.call << " of document " << f.document << "]";
  out << "\n";
  for (size_t k = 0; k < p.steps.size(); ++k) out << "  " << k + 1 << ". " << Describe(p.steps[k]) << "\n";
  return out.str();
}

}  // namespace sim::testing::explorer
