// The random host explorer: one seeded test over the device library's exports. Each seed draws a host
// program (host_program.h): a model (or the test's), event modes that change across reopens, the steps
// from a weighted set of actions made from the host's own thread, inside any event, or from its message
// thread, callbacks that sleep past the held calls' bound (shortened for the run), and driver faults at
// random calls. The host (explorer_host.h) plays it against the simulated scanner, and the oracle
// (oracle.h) holds the run to the README's "Delivery" contract against what the simulator fed. Written
// programs with a known verdict (ExplorerOracle) keep the oracle's reading where a seed showed it wrong.
//
// The suite links the device library's frame, not the shared library, to set the bound. CI runs, on every
// model, its first kCiSeeds seeds from 1 that kFailingBeforeTheFixes does not list; a model's seeds are
// spread over kShards tests, so that a long range runs in parallel. The tests are listed shard by shard
// (every model's first, then every model's second), so that CTest's shards of the suite
// (sim/tests/CMakeLists.txt), which take every n-th test, give each model's CI seed a process of its own.
//   ZC_EXPLORE_ALL=1               the CI seeds and the model's listed ones
//   ZC_SOAK=1                      seeds 1 to kSoakSeeds (./build.sh soak)
//   ZC_EXPLORE_SEEDS=first-last    any range, on every model's tests (ctest -j splits it over the shards)
//   ZC_EXPLORE_SEED=n              that seed alone (the command a failure prints), its model drawn from the
//                                  seed unless ZC_EXPLORE_MODEL names one
//   ZC_EXPLORE_VERBOSE=1           every run's program and account, failed or not
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device/held_enable.h"
#include "explorer/explorer_host.h"
#include "explorer/host_program.h"
#include "explorer/oracle.h"
#include "explorer/run_account.h"
#include "fault_sweep_exclusions.h"
#include "host_settings.h"
#include "qv6/series_list.h"
#include "sim/simulator.h"
#include "testkit/support/soak.h"
#include "testkit/support/working_folder.h"

namespace sim::testing::explorer {
namespace {

// A run takes 5 to 20 s, most of it waiting on the scanner and the host's pauses: one seed a model keeps
// the suite within a minute on two cores (ctest -j4); the soak and the ranges cover the rest.
constexpr size_t kCiSeeds = 1;
constexpr uint64_t kSoakSeeds = 200;
constexpr int kShards = 2;
// Nothing moves for this long: a call that never returns (the first series waits 10 s for an unanswered
// read, a slow callback a few times the bound).
constexpr std::chrono::seconds kHangLimit{60};

// Seeds that find a fault of the device library still open, each with what it finds (the items of issue 85
// first, then faults found since): CI runs the seeds after them, and ZC_EXPLORE_ALL=1 runs them too, as
// their mends arrive. Release build, replayed four times: those that depend on timing fail in fewer.
struct FailingSeed {
  const char* model;
  uint64_t seed;
  const char* what;
};
constexpr FailingSeed kFailingBeforeTheFixes[] = {
    {"QV600", 11,
     "item 1: without events, an enable after the status showed the document ready feeds the next over it"},
    {"QV605", 2, "item 1, as above"},
    {"QV640", 48,
     "item 2: a clear held, then an early scan inside event 3: the early-fed document never raises an event "
     "(2 runs in 4)"},
    {"QV605", 13,
     "item 3: held calls and a callback sleeping past the bound: an event 2 with a device error though "
     "nothing failed, and the document's pieces after it"},
    {"QV605", 145,
     "item 4: enables in a row and the connection ends: the document fed last gets no event, and no "
     "connection reports it (3 runs in 4)"},
    {"QV605", 111, "item 4, with a close inside the message of event 6 (2 runs in 4)"},
    {"QV9120", 129,
     "item 5: two enables a document, a close inside event 4: the document in flight gets no event 2 nor a "
     "report, and the second enable feeds after the close returned"},
    {"QV625", 884,
     "item 7: a driver failure in the front's transfer, then a close: events 6, 3, 5 and 2 come, the front "
     "never does, and no error shows nor a report (2 runs in 3)"},
    {"RM70KF", 14,
     "item 6: without events, a driver failure while the front is fetched: a short front and no error"},
    {"KWL603", 135,
     "item 6: without events, a driver failure: a getter answers NULL while the status shows its piece "
     "ready, "
     "and no error"},
    {"QV630", 15,
     "item 8: a document fed by an early scan, a disable, an enable and a close: no event and no report"},
    {"QV9120", 16, "item 8's early scan without events: the next enable feeds over the early-fed document"},
    {"KWL603", 121,
     "item 9: without events, the link goes after the code line and the rear were fetched: no later "
     "connection reports the document"},
    {"KWL603", 17, "item 9, the connection closed by the host"},
    {"QV602", 1,
     "without events: the rear shows ready, then after the front, a clear and a disable its ready bit goes; "
     "its getter answers NULL and nothing reports it"},
    {"QV620", 18,
     "without events: the rear fetched with the front no longer shows ready once the scanner stops offering "
     "the data, and nothing reports it"},
    {"KQV8", 1,
     "without events: the rear's getter answers NULL while the status shows it ready, no error (after a "
     "clear and a disable from the message thread)"},
    {"QV630", 101, "without events, as KQV8 seed 1, after an enable that failed at its status read"},
    {"QV605", 15,
     "without events: the front's getter answers NULL while the status shows it ready, no error (the "
     "explorer's own: the front came while the getter read the status)"},
    {"QV605", 22,
     "item 9 on the first series: without events, the front taken, a disable, the code line, then the link "
     "goes: the disable dropped the rear fetched with the front, its ready bit went, a status read counted "
     "the document taken whole, and no later connection reports it"},
    {"QV605", 3, "item 9 on the first series, as QV605 seed 22, the connection closed by the host"},
    {"QV600", 34,
     "a document in flight at a close (event 6 and 3 out, its images not), reported lost by the next "
     "connection, whose own partial enable then raises that document's events 4 and 5 (5 runs in 6)"},
    {"QV840", 7, "an enable made while another thread closes feeds after the close returned"},
    {"QV840", 1, "as QV840 seed 7 (1 run in 4)"},
    {"QV9120", 29,
     "without events, an early scan and a driver fault: the document is in flight when the connection ends, "
     "and no connection reports it"},
    {"QV630", 146,
     "an error with nothing failed: the oracle's own, a fault counted in the cycle of the document an early "
     "scan fed hit the rear of the one in hand"},
    {"QV640", 1,
     "without events, an early scan: the next enable feeds over a document the host took nothing of (2 runs "
     "in 4)"},
    {"KWL603", 103,
     "the oracle's own: a close inside event 5 with a document fed ahead inside event 6; the next "
     "connection's report ended both, but the first, which had a status change, was owed a last one"},
    {"KWL603", 125,
     "the oracle's own, as KWL603 seed 103: an early-fed document, a close inside its event 3, and its "
     "report "
     "read without events"},
    {"QV9120", 117, "the oracle's own, as KWL603 seed 125, with a close inside event 6"},
    {"QV9120", 81,
     "without events, an early scan, then a partial enable from the message thread and the rear: the "
     "oracle's own, the rear of the document that enable took in hand put down to the one before"},
    {"RM70", 126,
     "without events: the code line and the front taken, then a disable and a close: the stop found none "
     "of the data offered any more and withdrew the document, so no connection reported it"},
    {"KWL603", 199,
     "an enable held in a lost document's report, a status change in the tick the report ended: the enable "
     "was carried out later by the poll, and the next document's event 2 showed the report's error (1 run "
     "in 8, loaded)"},
    {"QV630", 1,
     "an enable from the host's thread reaching the connection as it came up with a lost document's report: "
     "held for the report, then carried out by the series' own path, and the next document's event 2 "
     "showed the report's error (1 run in 16, loaded)"},
    {"QV620", 169,
     "the explorer's own host: a close from the host's thread dropped its handle before the close returned, "
     "so the status read inside the event 2 the tick raised meanwhile failed, and a document whose fetch "
     "failed seemed to end with no error (1 run in 5, loaded)"},
    {"KWL602", 121,
     "the explorer's own: a close and reopen on the host's thread while the message thread's close was "
     "under way: the reopen went on at once, and the message thread's reopen opened a second connection "
     "that was never closed, whose event 0 and report came after the host's last close (8 runs in 8)"},
    {"QV630", 111,
     "the oracle's own: without events, the front, an early scan, then the code line and the rear, which "
     "the getters rightly hand over of the document in hand, put down to the early-fed one, whose own rear "
     "after the next enable then came twice"},
    {"QV640", 29, "the oracle's own, as QV630 seed 111: the rear, an early scan, the code line"},
    {"QV605", 101,
     "the oracle's own: without events, the front taken, a partial enable that answered 1, a clear and a "
     "close before the next document came: the enable moved the host on, yet the oracle held the document "
     "in flight at the close and asked a report for its code line and rear"},
    {"QV605", 115,
     "the oracle's own, as QV605 seed 101 with an enable after the code line and the rear (a garbled read "
     "before them): the host's last round counted the document drained and asked for its front"},
    {"QV702", 73,
     "a status reply garbled inside showed a fault right after a feed: the document ended on it with no "
     "error any later read showed, and the partial enable held for it fed the next one over it (9 runs in "
     "24, loaded)"},
    {"QV630", 76,
     "an initialisation that failed (a call unanswered) left the connection configured: its enables fed, "
     "and the sides came at another size than fed, with no error"},
    {"QV702", 21,
     "the explorer's own: its message thread took the report of a document lost at a close before the "
     "host had the index its open returned, read no status there, and the enable after it ended the "
     "report (loaded runs only)"},
    {"RM70KF", 50,
     "a document whose samples were fetched, the link gone before its images: a driver fault at a status "
     "read of the next connection's start left it in doubt, and it set nothing aside, so after its report "
     "of the lost document it fetched that document's images and raised events 4 and 5 (9 runs in 32, "
     "loaded)"},
    {"QV625", 28,
     "the explorer's own: an early scan inside event 3 fed the next document, which the explorer marked "
     "early only once the call returned; a getter from the message thread meanwhile took it for the one "
     "in hand, and the first document's events 4, 5 and 2 were put down to it (2 runs in 4, loaded)"},
    {"QV630", 265,
     "the explorer's own: an early scan inside event 4 fed the next document while the host's own thread "
     "asked a getter, which took the new feed for an ordinary one and moved on to it: the rear and event 2 "
     "of the document in hand were put down to the early-fed one (5 runs in 6, loaded)"},
    {"KWL602", 247,
     "a status reply cut short shows the fed document's raw data ready and not its samples: the document "
     "ends with a device error, and a later tick still raises its events 6 and 3 (loaded runs only)"},
    {"RM70KF", 181,
     "a close inside event 3 left the document in flight; the next connection's report came, but the "
     "host's status read inside its event 2 failed (a driver fault there), and the enable held for the "
     "report was carried out at once: the report's error went unread, the document with no side and no "
     "error (loaded runs only)"},
    {"QV625", 200,
     "the oracle's own: an early scan from the host's own thread reached the connection after an enable "
     "from the message thread had fed the next document, was held for it and carried out after its event "
     "2, and a driver fault at its start feed (the first call of a cycle that fed nothing) failed it: an "
     "event 2 of its own showed the error, taken for one with nothing failed (3 or 4 runs in 6, six at "
     "once)"},
    {"QV605", 251,
     "the explorer's own: without events, a document in flight when the link went; the next connection's "
     "feeder pulse lost its stop to a driver fault and the scanner took one more document in, which the "
     "connection set aside, and the report of the lost one was put down to it (3 runs in 3)"},
    {"QV630", 570,
     "two early scans and an enable held in a lost document's report: the first fed a document ahead, the "
     "second, refused since the scanner takes one ahead, failed as a held call, and that document's event 2 "
     "showed a device error with nothing failed (2 runs in 2)"},
    {"QV9120", 398, "as QV630 seed 570 (2 runs in 2)"},
    {"KWL603", 469,
     "the oracle's own: an enable held for a document failed at its start feed (zero bytes), an error with "
     "an event 2 of its own; the host's next enable fed the next document, in whose cycle the fault was "
     "counted, and the error was taken for one with nothing failed (3 runs in 3)"},
    {"QV840", 419,
     "an early scan from the host's own thread was held for the document just fed, and a clear inside "
     "that document's events after it: carried out after the early scan's feed, the clear failed (a short "
     "reply) and its event 2 showed the error before the early-fed document's events 6, 3, 4 and 5 (2 "
     "runs in 3)"},
    {"RM70KF", 401,
     "a garbled status reply right after the feed showed the samples ready with a count no read could "
     "meet: the samples lost, the document stayed open for its images and its status change in between "
     "showed the device error, then events 4 and 5 came after it (3 runs in 3)"},
    {"QV9120", 467,
     "without events: the code-line getter's own status reply cut short no longer shows the document the "
     "host was shown ready: the getter answers NULL, and no error shows (4 runs in 4, 6 in 6 loaded)"},
    {"QV625", 647,
     "without events, as QV9120 seed 467: the rear getter's own status reply garbled no longer showed the "
     "rear the host was shown ready: the getter answered NULL, and no error showed (3 runs in 3)"},
    {"RM70", 706,
     "a close inside event 3 after the document was read whole: the next connection's start saw no data "
     "and set nothing aside, then one garbled status reply showed the samples ready, and it fetched them "
     "again and raised that document's events 6 and 3 after its report (3 runs in 6, six at once)"},
    {"QV9120", 946,
     "as QV840 seed 419 after an enable: an enable inside event 3 and a clear inside event 4 were held; "
     "carried out after the enable's feed, the clear got no answer at its status read and its event 2 "
     "showed the error before the next document's events 6, 3, 4 and 5 (3 runs in 3, 6 in 6 at once)"},
    {"KWL603", 1060,
     "the oracle's own: an early scan inside event 3 fed the next document, whose cycle's garbled read was "
     "the raw lines of the one in hand, handed over at another size with no error (kept, as the fault "
     "sweep); judged by the fault of the cycle before alone, a breach (1 run in over 100, loaded)"},
    {"QV9120", 1050,
     "without events: a disable right after the feed, and its status read after the stop garbled showed no "
     "record of the feed: taken for one the stop caught, the document was forgotten and the next enable fed "
     "over it (3 runs in 3)"},
    {"KWL603", 1637,
     "without events: the front getter fetched both sides, then the host's status read came back cut short; "
     "its zeros showed no record, taken for nothing left to take, and the document ended with its code line "
     "untaken and no error (3 runs in 3)"},
    {"KQV8", 1812,
     "a connection's start-up whose EEPROM image read failed went on from the default sections and sent "
     "them to the scanner: the next document's front came 3 lines taller, with no error (3 runs in 3)"},
    {"QV600", 2054,
     "samples before images: enables held inside a document's events, carried out in order at its end, "
     "were held again for the document the first fed; a disable from the message thread while that one "
     "was open across ticks was held behind them, and one fed the next document after the disable "
     "answered 1 (4 runs in 36, nine at once)"},
    {"QV630", 2103,
     "event mode 2, an early scan: the host's status read in its message of the document's event 2 came "
     "back garbled and showed an error the scanner never had; taken for the document's end, its pieces "
     "that still came were put down to the next document (6 runs in 6)"},
    {"QV602", 2269,
     "as QV630 seed 2103 with event functions: the host's status read inside event 6 came back garbled and "
     "showed an error, and the document's images came after it (4 runs in 4)"},
    {"RM70KF", 2503,
     "the poll's status reply right after the feed came back garbled and showed a fault the scanner never "
     "had: the document ended at that event 2 with clean words, its samples came after, and a close inside "
     "event 3 left nothing for the next connection to report (fails where seed 2501 ran first in the "
     "process, which sets the garbled bytes: ZC_EXPLORE_SEEDS=2501-2503, 3 runs in 3; alone it passes)"},
    {"KQV8", 2555,
     "after a lost document's report two held calls were carried out in turn: the first fed the next "
     "document, the second's status read met a driver fault and it failed, its event 2 with the device "
     "error coming while that document was on its way (under load only)"},
    {"QV620", 2640, "as KQV8 seed 2555, after a document's end (under load only)"},
    {"KQV8", 2757,
     "the poll's first status reply after a feed came back garbled: its serial count had some fifty serial "
     "pieces read that the port never received, and its samples count asked for samples the scanner could "
     "not send, so the document's device error showed at an event 2 between its events 3 and 4 and its "
     "images came after it (fails where seeds 2751 on ran first in the process: "
     "ZC_EXPLORE_SEEDS=2751-2760)"},
    {"RM70KF", 2880,
     "event mode 2: the poll's status reply right after an enable's feed came back cut short, its flags "
     "showing the samples and images ready and the counts behind the cut zero: the samples waited for their "
     "count, the images failed on theirs, and the document ended at that event 2 with the device error; its "
     "samples came at the next tick, events 6 and 3 after its end (alone 2 runs in 3, traced 8 in 10)"},
};

const FailingSeed* FailingBeforeTheFixes(const std::string& model, uint64_t seed) {
  for (const FailingSeed& f : kFailingBeforeTheFixes) {
    if (model == f.model && seed == f.seed) return &f;
  }
  return nullptr;
}

std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

std::string ReplayCommand(uint64_t seed, const std::string& model) {
  return "ZC_EXPLORE_SEED=" + std::to_string(seed) + " ZC_EXPLORE_MODEL=" + model +
         " build/sim/tests/zc_simulator_explorer_tests";
}

// The seeds a model's tests run, before the shards split them.
std::vector<uint64_t> Seeds(const std::string& model) {
  std::vector<uint64_t> seeds;
  if (const std::optional<std::string> range = Env("ZC_EXPLORE_SEEDS")) {
    const size_t dash = range->find('-');
    const uint64_t first = std::stoull(range->substr(0, dash));
    const uint64_t last = dash == std::string::npos ? first : std::stoull(range->substr(dash + 1));
    for (uint64_t s = first; s <= last; ++s) seeds.push_back(s);
    return seeds;
  }
  if (testkit::FullSoak()) {
    for (uint64_t s = 1; s <= kSoakSeeds; ++s) seeds.push_back(s);
    return seeds;
  }
  for (uint64_t s = 1; seeds.size() < kCiSeeds; ++s) {
    if (!FailingBeforeTheFixes(model, s)) seeds.push_back(s);
  }
  if (Env("ZC_EXPLORE_ALL")) {
    for (const FailingSeed& f : kFailingBeforeTheFixes) {
      if (model == f.model) seeds.push_back(f.seed);
    }
  }
  return seeds;
}

[[noreturn]] void ReportHang(const HostProgram& program, const std::string& doing) {
  std::fprintf(stderr,
               "[ explorer ] HANG: seed %llu on %s: nothing moved for %lld s while the host was at: %s\n"
               "replay: %s\n%s",
               static_cast<unsigned long long>(program.seed), program.model.c_str(),
               static_cast<long long>(kHangLimit.count()), doing.c_str(),
               ReplayCommand(program.seed, program.model).c_str(), Describe(program).c_str());
  std::fflush(stderr);
  std::abort();
}

// Plays `program` on a simulated scanner of its model and judges the run against what the scanner fed.
Verdict Play(const HostProgram& program, Journal& journal) {
  static const bool installed = (qv6::InstallSeries(), true);
  (void)installed;
  testkit::WorkingFolder folder("zc_explorer_" + program.model + "_" + std::to_string(program.seed));
  ScannerSpec spec;
  spec.model = program.model;
  spec.hostResolution = CheapestResolution(program.model);
  spec.samplesBeforeImages = program.samplesBeforeImages;
  spec.documents.count = program.documents;
  spec.documents.seed = static_cast<uint32_t>(program.seed);
  spec.documents.driverFaults = program.faults;
  std::string problem;
  std::unique_ptr<SimulatedScanner> scanner = SimulatedScanner::Attach(spec, &problem);
  if (scanner == nullptr) return {{"no simulated scanner: " + problem}, {}};
  qv6::SetHeldCallBoundMs(static_cast<uint64_t>(program.boundMs));
  {
    ExplorerHost host(
        program, *scanner, [&program](const std::string& doing) { ReportHang(program, doing); }, kHangLimit);
    journal = host.Run();
  }
  qv6::SetHeldCallBoundMs(qv6::kHeldCallBoundMs);
  return Judge(program, journal, *scanner);
}

// Plays the seed's program and holds it to the contract: each breach fails the test, with the seed, the
// replay command, the program and the run's account.
void Explore(uint64_t seed, const std::string& model) {
  const HostProgram program = DrawProgram(seed, model);
  Journal journal;
  const Verdict verdict = Play(program, journal);
  for (const std::string& line : verdict.known)
    std::printf("[ known    ] seed %llu %s %s\n", static_cast<unsigned long long>(seed),
                program.model.c_str(), line.c_str());
  if (Env("ZC_EXPLORE_VERBOSE"))
    std::printf("seed %llu\nprogram: %s%s", static_cast<unsigned long long>(seed), Describe(program).c_str(),
                Account(program, journal).c_str());
  if (verdict.breaches.empty()) return;
  std::ostringstream failure;
  failure << "seed " << seed << " on " << program.model << ": " << verdict.breaches.size()
          << " breach(es) of the delivery contract\n";
  if (const FailingSeed* listed = FailingBeforeTheFixes(program.model, seed))
    failure << "(listed as finding: " << listed->what << ")\n";
  for (const std::string& b : verdict.breaches) failure << "  - " << b << "\n";
  failure << "replay: " << ReplayCommand(seed, program.model) << "\nprogram: " << Describe(program)
          << Account(program, journal);
  ADD_FAILURE() << failure.str();
}

struct Shard {
  std::string model;
  int shard = 0;
};

class Explorer : public ::testing::TestWithParam<Shard> {};

TEST_P(Explorer, EveryFedDocumentIsDeliveredOrItsFailureSeen) {
  if (Env("ZC_EXPLORE_SEED")) GTEST_SKIP() << "ZC_EXPLORE_SEED replays one seed (Explorer.Replay)";
  const Shard& s = GetParam();
  const std::vector<uint64_t> seeds = Seeds(s.model);
  if (seeds.size() <= static_cast<size_t>(s.shard)) GTEST_SKIP() << "no seed for this shard";
  for (size_t k = static_cast<size_t>(s.shard); k < seeds.size(); k += kShards) {
    SCOPED_TRACE("seed " + std::to_string(seeds[k]));
    Explore(seeds[k], s.model);
  }
}

std::vector<Shard> Shards() {
  std::vector<Shard> shards;
  for (int k = 0; k < kShards; ++k) {
    for (const std::string& model : ModelNames()) shards.push_back({model, k});
  }
  return shards;
}

INSTANTIATE_TEST_SUITE_P(EveryModel, Explorer, ::testing::ValuesIn(Shards()),
                         [](const ::testing::TestParamInfo<Shard>& p) {
                           return p.param.model + "_" + std::to_string(p.param.shard);
                         });

// Written programs whose verdict is known, for the oracle's own reading of the contract.
Step OwnStep(Action action, int pauseMs) {
  Step s;
  s.action = action;
  s.pauseMs = pauseMs;
  return s;
}

// Plays a hand-written program and holds it to the contract: each breach fails the test. Returns the run's
// account, for the test's own checks of how the run went, and the verdict in `verdict` if asked.
std::string PlayWritten(const HostProgram& program, Journal& journal, Verdict* verdict = nullptr) {
  const Verdict v = Play(program, journal);
  const std::string account = Describe(program) + Account(program, journal);
  for (const std::string& b : v.breaches) ADD_FAILURE() << b << "\n" << account;
  if (verdict != nullptr) *verdict = v;
  return account;
}

// Without events, the enable after an early scan takes the document it fed in hand (and feeds nothing):
// the getters hand that one's pieces over, so a rear fetched then is the early-fed document's, and the
// enable after it feeds over nothing untaken. Each model whose early scan feeds; the enable that takes the
// document in hand made whole or partial, from the host's own thread or its message thread.
struct FedAheadCase {
  const char* model;
  Action takesInHand;
  Place from;
};

void PrintTo(const FedAheadCase& c, std::ostream* os) {
  *os << c.model << ", " << NameOf(c.takesInHand)
      << (c.from == Place::kWorker ? " from the message thread" : "");
}

class ExplorerOracle : public ::testing::TestWithParam<FedAheadCase> {};

TEST_P(ExplorerOracle, EnableWithoutEventsTakesTheEarlyFedDocumentInHand) {
  const FedAheadCase& c = GetParam();
  HostProgram program;
  program.seed = 81;
  program.model = c.model;
  program.firstMode = 0;
  program.documents = 6;
  Step takesInHand = OwnStep(c.takesInHand, 1000);  // the early-fed document's images come meanwhile
  takesInHand.place = c.from;
  program.steps = {OwnStep(Action::kEnable, 400),    OwnStep(Action::kCodeLine, 100),
                   OwnStep(Action::kEarlyScan, 100), takesInHand,
                   OwnStep(Action::kRear, 50),       OwnStep(Action::kEnable, 400),
                   OwnStep(Action::kStatus, 0)};
  Journal journal;
  const std::string account = PlayWritten(program, journal);
  // The run went as written: the early scan fed the second document, the rear's getter answered, the
  // last enable fed the third.
  ASSERT_GE(journal.facts.size(), 3u) << account;
  ASSERT_TRUE(journal.facts[1].early) << account;
  const auto rear = std::find_if(journal.calls.begin(), journal.calls.end(),
                                 [](const CallRecord& r) { return r.call == Call::kRear && r.step == 4; });
  ASSERT_NE(rear, journal.calls.end()) << account;
  ASSERT_EQ(rear->result, 1) << account;
  // That rear is the early-fed document's, taken before the next feed; the first document's is not.
  EXPECT_EQ(journal.seen[0].count[QV6_EVENT_REAR_IMAGE], 0) << account;
  EXPECT_EQ(journal.seen[1].count[QV6_EVENT_REAR_IMAGE], 1) << account;
  EXPECT_GE(journal.facts[1].takenMs, 0) << account;
  EXPECT_LT(journal.facts[1].takenMs, journal.facts[2].fedMs) << account;
}

INSTANTIATE_TEST_SUITE_P(FedAhead, ExplorerOracle,
                         ::testing::Values(FedAheadCase{"QV9120", Action::kPartialEnable, Place::kWorker},
                                           FedAheadCase{"QV630", Action::kEnable, Place::kOwnThread},
                                           FedAheadCase{"QV640", Action::kPartialEnable, Place::kOwnThread},
                                           FedAheadCase{"QV9120", Action::kEnable, Place::kWorker}),
                         [](const ::testing::TestParamInfo<FedAheadCase>& p) {
                           return std::string(p.param.model) +
                                  (p.param.takesInHand == Action::kEnable ? "_Enable" : "_Partial") +
                                  (p.param.from == Place::kWorker ? "_MessageThread" : "_OwnThread");
                         });

// Without events, on the first series: the host takes the front of a document (the rear comes with it),
// moves on with an enable, whole or partial, that answers 1, switches the feeder off before the next
// document is drawn in, and closes. The enable fed over what the host had not taken (the getters hand over
// only the next document's pieces): the host has what it took, and the next connection owes no report.
class ExplorerMovedOn : public ::testing::TestWithParam<Action> {};

TEST_P(ExplorerMovedOn, EnableWithoutEventsAfterAPieceLeavesNothingInFlight) {
  HostProgram program;
  program.seed = 101;
  program.model = "QV605";
  program.firstMode = 0;
  program.documents = 4;
  Step reopen = OwnStep(Action::kCloseReopen, 100);
  reopen.nextMode = 0;
  program.steps = {OwnStep(Action::kEnable, 400),      OwnStep(Action::kStatus, 50),
                   OwnStep(Action::kFront, 50),        OwnStep(GetParam(), 0),
                   OwnStep(Action::kClearErrors, 100), reopen,
                   OwnStep(Action::kStatus, 0)};
  Journal journal;
  const std::string account = PlayWritten(program, journal);
  // The run went as written: one document fed, its front taken, the enable after it answered 1, and the
  // connection closed with that document the newest fed.
  ASSERT_EQ(journal.facts.size(), 1u) << account;
  EXPECT_EQ(journal.seen[0].count[QV6_EVENT_FRONT_IMAGE], 1) << account;
  EXPECT_EQ(journal.seen[0].count[QV6_EVENT_MICR], 0) << account;
  const auto movesOn = std::find_if(journal.calls.begin(), journal.calls.end(),
                                    [](const CallRecord& r) { return r.step == 3; });
  ASSERT_NE(movesOn, journal.calls.end()) << account;
  EXPECT_EQ(movesOn->result, 1) << account;
  ASSERT_FALSE(journal.connections.empty()) << account;
  EXPECT_TRUE(journal.connections[0].closed) << account;
  EXPECT_EQ(journal.connections[0].fedAtEnd, 1u) << account;
}

INSTANTIATE_TEST_SUITE_P(FirstSeries, ExplorerMovedOn,
                         ::testing::Values(Action::kEnable, Action::kPartialEnable),
                         [](const ::testing::TestParamInfo<Action>& p) {
                           return std::string(p.param == Action::kEnable ? "Enable" : "Partial");
                         });

// A document in flight when the host closes inside its event 3 is reported by the next connection, in event
// mode 2 here: the report's event 2 goes out as a message at once, and the host's thread takes it once the
// host has the index its open returned (as a program that takes its messages on the thread that opened
// does), so that its status read there shows the error. The own thread is held up as its open returns,
// as a loaded machine holds it up. Seed 21 on the QV702 found the explorer's host reading the status words
// with no index there.
class ExplorerHeldUpHost : public ::testing::TestWithParam<const char*> {};

TEST_P(ExplorerHeldUpHost, TheReportAsAMessageShowsTheLostDocumentsError) {
  HostProgram program;
  program.seed = 21;
  program.model = GetParam();
  program.firstMode = 1;
  program.documents = 4;
  program.heldUpMs = 100;
  // Armed before the first enable, so that it is that document's event 3 the close is made in.
  Step close = OwnStep(Action::kCloseReopen, 0);
  close.place = Place::kEvent;
  close.event = QV6_EVENT_MICR;
  close.wait = false;
  close.nextMode = QV6_EVENT_MODE_MESSAGES;
  // The enable after the reopen ends the report (held until the host's thread handled its message).
  program.steps = {close, OwnStep(Action::kEnable, 300), OwnStep(Action::kEnable, 300)};
  Journal journal;
  const std::string account = PlayWritten(program, journal);
  // The run went as written: the first document was in flight at the close, and an event 2 showed its
  // error.
  ASSERT_GE(journal.facts.size(), 1u) << account;
  EXPECT_EQ(journal.seen[0].order.substr(0, 2), "63") << account;
  EXPECT_TRUE(journal.seen[0].errorSeen) << account;
}

INSTANTIATE_TEST_SUITE_P(Reports, ExplorerHeldUpHost, ::testing::Values("QV702", "QV630", "QV605"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// Without events, the getters hand over the document in hand until the next enable takes the one an early
// scan fed in hand, and a host asks them in any order it likes. A first getter fetches both sides of the
// document in hand; after the early scan the host asks for the two pieces it has not taken yet, which are
// still that document's, then enables (taking the early-fed document in hand) and asks the same two again:
// the early-fed document's. Each model whose early scan feeds, each first getter, both orders.
struct InHandCase {
  const char* model;
  Action first;
  Action second;
  Action third;
};

void PrintTo(const InHandCase& c, std::ostream* os) {
  *os << c.model << ", " << NameOf(c.first) << ", early scan, " << NameOf(c.second) << ", "
      << NameOf(c.third);
}

int EventOf(Action getter) {
  return getter == Action::kCodeLine ? QV6_EVENT_MICR
         : getter == Action::kFront  ? QV6_EVENT_FRONT_IMAGE
                                     : QV6_EVENT_REAR_IMAGE;
}

class ExplorerGettersInHand : public ::testing::TestWithParam<InHandCase> {};

TEST_P(ExplorerGettersInHand, PiecesAskedInAnyOrderAreTheDocumentInHand) {
  const InHandCase& c = GetParam();
  HostProgram program;
  program.seed = 111;
  program.model = c.model;
  program.firstMode = 0;
  program.documents = 6;
  program.steps = {OwnStep(Action::kEnable, 400), OwnStep(c.first, 100), OwnStep(Action::kEarlyScan, 400),
                   OwnStep(c.second, 50),         OwnStep(c.third, 50),  OwnStep(Action::kEnable, 400),
                   OwnStep(c.second, 50),         OwnStep(c.third, 50),  OwnStep(Action::kEnable, 400),
                   OwnStep(Action::kStatus, 0)};
  Journal journal;
  const std::string account = PlayWritten(program, journal);
  // The run went as written: the early scan fed the second document, every getter answered, the last
  // enable fed the third.
  ASSERT_GE(journal.facts.size(), 3u) << account;
  ASSERT_TRUE(journal.facts[1].early) << account;
  for (const CallRecord& r : journal.calls) {
    const bool getter = r.call == Call::kCodeLine || r.call == Call::kFront || r.call == Call::kRear;
    if (getter && r.step >= 1) EXPECT_EQ(r.result, 1) << "step " << r.step + 1 << "\n" << account;
  }
  // The first document got its three pieces once each, the early-fed one the two asked after the enable
  // that took it in hand, before the next feed.
  for (const int event : {QV6_EVENT_MICR, QV6_EVENT_FRONT_IMAGE, QV6_EVENT_REAR_IMAGE})
    EXPECT_EQ(journal.seen[0].count[static_cast<size_t>(event)], 1) << "event " << event << "\n" << account;
  EXPECT_EQ(journal.seen[1].count[static_cast<size_t>(EventOf(c.first))], 0) << account;
  for (const Action getter : {c.second, c.third}) {
    EXPECT_EQ(journal.seen[1].count[static_cast<size_t>(EventOf(getter))], 1) << NameOf(getter) << "\n"
                                                                              << account;
  }
  EXPECT_GE(journal.facts[1].takenMs, 0) << account;
  EXPECT_LT(journal.facts[1].takenMs, journal.facts[2].fedMs) << account;
}

INSTANTIATE_TEST_SUITE_P(
    FedAhead, ExplorerGettersInHand,
    ::testing::Values(InHandCase{"QV630", Action::kFront, Action::kCodeLine, Action::kRear},
                      InHandCase{"QV640", Action::kRear, Action::kCodeLine, Action::kFront},
                      InHandCase{"QV9120", Action::kFront, Action::kRear, Action::kCodeLine},
                      InHandCase{"QV630", Action::kRear, Action::kFront, Action::kCodeLine},
                      InHandCase{"KWL603", Action::kFront, Action::kCodeLine, Action::kRear},
                      InHandCase{"QV625", Action::kRear, Action::kCodeLine, Action::kFront},
                      InHandCase{"QV840", Action::kFront, Action::kRear, Action::kCodeLine}),
    [](const ::testing::TestParamInfo<InHandCase>& p) {
      return std::string(p.param.model) + "_" + std::to_string(p.index);
    });

// Without events, a getter whose fetch fails ends the document in hand with its error, but the getters still
// hand over what of it there is, and they serve it until the next enable takes the one an early scan fed in
// hand: its error moves them on no more than a piece does. Here the code line's read is cut short (the
// getter answers NULL, the error shows), the host clears, takes the rear (both sides are fetched), has the
// next document fed ahead, and asks the front: the first document's still. The enable then takes the
// early-fed document in hand, and the front asked again is that one's. Seed 1734 on the QV9120 found the
// explorer putting the first front down to the early-fed document, which then had two fronts.
TEST(ExplorerErrorInHand, GettersServeTheDocumentWhoseFetchFailedUntilTheEnable) {
  HostProgram program;
  program.seed = 1734;
  program.model = "QV9120";
  program.firstMode = 0;
  program.documents = 4;
  program.faults = {{0, 7, DriverFault::kShort}};
  program.steps = {
      OwnStep(Action::kEnable, 100), OwnStep(Action::kEnable, 0),      OwnStep(Action::kStatus, 0),
      OwnStep(Action::kCodeLine, 0), OwnStep(Action::kStatus, 0),      OwnStep(Action::kClearErrors, 30),
      OwnStep(Action::kRear, 50),    OwnStep(Action::kEarlyScan, 400), OwnStep(Action::kFront, 50),
      OwnStep(Action::kEnable, 300), OwnStep(Action::kFront, 50),      OwnStep(Action::kStatus, 0)};
  Journal journal;
  const std::string account = PlayWritten(program, journal);
  // The run went as written: the code line's read failed and its error showed, the early scan fed the
  // second document, and both fronts' getters answered.
  ASSERT_EQ(journal.facts.size(), 2u) << account;
  ASSERT_TRUE(journal.facts[1].early) << account;
  EXPECT_TRUE(journal.seen[0].errorSeen) << account;
  EXPECT_EQ(journal.seen[0].count[QV6_EVENT_MICR], 0) << account;
  for (const int step : {8, 10}) {
    const auto front = std::find_if(journal.calls.begin(), journal.calls.end(),
                                    [step](const CallRecord& r) { return r.step == step; });
    ASSERT_NE(front, journal.calls.end()) << "step " << step + 1 << "\n" << account;
    EXPECT_EQ(front->result, 1) << "step " << step + 1 << "\n" << account;
  }
  // The rear and the first front are the first document's, the second front the early-fed one's (the
  // host's last round takes the rest of that one).
  EXPECT_EQ(journal.seen[0].order, "54") << account;
  EXPECT_EQ(journal.seen[1].order.substr(0, 1), "4") << account;
  EXPECT_EQ(journal.seen[1].count[QV6_EVENT_FRONT_IMAGE], 1) << account;
}

// A call held for a document is carried out after its event 2; a driver fault at that call's start feed
// (the first call of the next document's cycle, which then feeds none) fails it, and the failure shows as
// an error with an event 2 of its own after the document's last one. That error has a cause the host can
// be told of: the fault. Seed 200 on the QV625 found the oracle taking it for an error with nothing
// failed (an early scan from the host's own thread, held for a document just fed). So did seed 469 on the
// KWL603 where the host enabled again after the failure, and that enable fed the next document: the fault
// counted in that document's cycle hit before it was fed.
struct HeldFeedFaultCase {
  const char* model;
  Action held;
  int event;  // the document's event the held call is made inside (one before its last event 2)
  DriverFault fault;
  bool enableAfter = false;  // the host enables once more after the failure, feeding the next document
};

void PrintTo(const HeldFeedFaultCase& c, std::ostream* os) {
  *os << c.model << ", " << NameOf(c.held) << " inside event " << c.event << ", " << testing::NameOf(c.fault)
      << " at the next cycle's first call" << (c.enableAfter ? ", enabled again after it" : "");
}

class ExplorerHeldFeedFault : public ::testing::TestWithParam<HeldFeedFaultCase> {};

TEST_P(ExplorerHeldFeedFault, TheHeldCallsFailureIsTheFaultsError) {
  const HeldFeedFaultCase& c = GetParam();
  HostProgram program;
  program.seed = 200;
  program.model = c.model;
  program.firstMode = 1;
  program.documents = 4;
  program.faults = {{1, 1, c.fault}};
  // Armed before the first enable, so that it is the first document's event the call is made in.
  Step held = OwnStep(c.held, 0);
  held.place = Place::kEvent;
  held.event = c.event;
  held.wait = false;
  program.steps = {held, OwnStep(Action::kEnable, 800)};
  if (c.enableAfter) program.steps.push_back(OwnStep(Action::kEnable, 800));
  program.steps.push_back(OwnStep(Action::kStatus, 0));
  Journal journal;
  const std::string account = PlayWritten(program, journal);
  // The run went as written: the first document was fed, whole, the held call answered 1 and fed nothing
  // (the host's enable after it fed the second), and an event 2 after the document's last one showed the
  // error.
  ASSERT_EQ(journal.facts.size(), c.enableAfter ? 2u : 1u) << account;
  const auto call = std::find_if(journal.calls.begin(), journal.calls.end(),
                                 [](const CallRecord& r) { return r.step == 0; });
  ASSERT_NE(call, journal.calls.end()) << account;
  EXPECT_EQ(call->result, 1) << account;
  EXPECT_EQ(journal.seen[0].order.substr(0, 5), "63452") << account;
  EXPECT_GE(journal.seen[0].order.size(), 6u) << account;
  EXPECT_TRUE(journal.seen[0].errorSeen) << account;
}

INSTANTIATE_TEST_SUITE_P(
    NextCycle, ExplorerHeldFeedFault,
    ::testing::Values(
        HeldFeedFaultCase{"QV625", Action::kEnable, QV6_EVENT_FRONT_IMAGE, DriverFault::kZeroBytes},
        HeldFeedFaultCase{"QV630", Action::kEnable, QV6_EVENT_MICR, DriverFault::kFail},
        HeldFeedFaultCase{"QV9120", Action::kPartialEnable, QV6_EVENT_MICR_SAMPLES, DriverFault::kShort},
        HeldFeedFaultCase{"QV620", Action::kEnable, QV6_EVENT_REAR_IMAGE, DriverFault::kZeroBytes},
        HeldFeedFaultCase{"QV605", Action::kEnable, QV6_EVENT_MICR, DriverFault::kFail},
        HeldFeedFaultCase{"KWL603", Action::kEnable, QV6_EVENT_FRONT_IMAGE, DriverFault::kZeroBytes, true},
        HeldFeedFaultCase{"QV625", Action::kPartialEnable, QV6_EVENT_MICR, DriverFault::kFail, true},
        HeldFeedFaultCase{"QV605", Action::kEnable, QV6_EVENT_MICR, DriverFault::kFail, true}),
    [](const ::testing::TestParamInfo<HeldFeedFaultCase>& p) {
      return std::string(p.param.model) + "_" + std::to_string(p.index);
    });

// Two faults may meet one document: one of the cycle before it, and one of the next cycle when an early
// scan fed the next document ahead, since that cycle starts at the early feed while this document's images
// are still to be read. Here the first document's cycle gets no answer at a status read after its event 2,
// and an early scan inside the second document's event 3 feeds the third, whose cycle's fourth call is the
// second document's first raw-line read, garbled: the crop finds no document edge in it and hands both sides
// over at the whole window's size with no error, which no host can tell from a good read (the fault sweep
// keeps it). Seed 1060 on the KWL603 found the oracle judging that by the first fault alone, a breach.
TEST(ExplorerTwoFaults, GarbledRawLinesReadInTheEarlyFedCycleAreKnown) {
  HostProgram program;
  program.seed = 1060;
  program.model = "KWL603";
  program.firstMode = 1;
  program.documents = 4;
  program.faults = {{0, 31, DriverFault::kNoAnswer}, {2, 4, DriverFault::kGarbage}};
  // Armed once the first document's events are over, so that it is the second document's event 3.
  Step early = OwnStep(Action::kEarlyScan, 0);
  early.place = Place::kEvent;
  early.event = QV6_EVENT_MICR;
  early.wait = false;
  program.steps = {OwnStep(Action::kEnable, 800), early, OwnStep(Action::kEnable, 800),
                   OwnStep(Action::kEnable, 800), OwnStep(Action::kStatus, 0)};
  // Which call of the early feed's cycle is the raw-line read depends on the threads: when a slow run (a
  // sanitizer's, on a loaded machine) lets another read come first, the garbage hits that one instead, and
  // the run is played again. Every play must keep the contract all the same.
  const auto bothSidesKnown = [](const Verdict& verdict) {
    for (const std::string side : {"front ", "rear "}) {
      const std::string head = "document 1 (garbage at call 4 of document 2): " + side;
      if (std::none_of(verdict.known.begin(), verdict.known.end(), [&](const std::string& k) {
            return k.rfind(head, 0) == 0 && k.find(" was fed, and no error") != std::string::npos;
          }))
        return false;
    }
    return true;
  };
  std::string account;
  Verdict verdict;
  for (int play = 0; play < 3 && !bothSidesKnown(verdict); ++play) {
    Journal journal;
    account = PlayWritten(program, journal, &verdict);
    // The run went as written: the early scan fed the third document before the second's front came.
    ASSERT_GE(journal.facts.size(), 3u) << account;
    ASSERT_TRUE(journal.facts[2].early) << account;
    const auto front = std::find_if(journal.events.begin(), journal.events.end(), [](const EventSeen& e) {
      return e.event == QV6_EVENT_FRONT_IMAGE && e.document == 1u;
    });
    ASSERT_NE(front, journal.events.end()) << account;
    EXPECT_LT(journal.facts[2].fedMs, front->ms) << account;
  }
  // Both sides of the second document came at another size than fed, put down to the garbled read.
  EXPECT_TRUE(bothSidesKnown(verdict)) << account;
}

TEST(ExplorerReplay, OneSeed) {
  const std::optional<std::string> seed = Env("ZC_EXPLORE_SEED");
  if (!seed) GTEST_SKIP() << "set ZC_EXPLORE_SEED (and ZC_EXPLORE_MODEL) to replay a seed";
  Explore(std::stoull(*seed), Env("ZC_EXPLORE_MODEL").value_or(""));
}

}  // namespace
}  // namespace sim::testing::explorer
