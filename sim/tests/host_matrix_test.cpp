// Every model the simulator offers, driven through the device library's exports by hosts that behave
// differently: the next scan enabled inside event 2, 3, 4, 5 or 6 of the document in hand, from another
// thread a while after the document was finished with, only when the program calls for the next document,
// or inside event 2 by a host whose callbacks take longer than a poll period, or one whose own thread
// clears the scanner's errors while a document is on its way, or one that changes its mind twice within
// milliseconds, or a host without events that polls the status words, fetches through the getters and
// enables twice a round, or one that takes its events as thread messages; each with a clean stack and
// with faults among the documents.
//
// Each event is put down to the document the scanner had fed last when it came (was raised, for the
// program that handles its events as messages later). Every fed document must
// give exactly one event of each kind it has (magnetic samples, code line, front, rear) and at least one
// status change, its own code line and images, or an error the host sees in the status words at one of
// its status changes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "export_host.h"
#include "qv6/qv6dll.h"
#include "sim/simulator.h"
#include "testkit/support/working_folder.h"

namespace {

using sim::testing::DocumentSeen;
using sim::testing::Host;

enum class Faults { kNone, kFeedAndDriver };

struct MatrixCase {
  std::string model;
  Host host;
  Faults faults;
};

std::string CaseName(const ::testing::TestParamInfo<MatrixCase>& p) {
  return p.param.model + "_" + sim::testing::NameOf(p.param.host) +
         (p.param.faults == Faults::kNone ? "_Clean" : "_Faults");
}

class HostMatrix : public ::testing::TestWithParam<MatrixCase> {
 protected:
  void SetUp() override { folder_.emplace("zc_host_matrix_" + CaseName({GetParam(), 0})); }
  void TearDown() override { folder_.reset(); }

  std::optional<testkit::WorkingFolder> folder_;
};

void ExpectOwnImage(const sim::HostImage& got, const std::optional<sim::HostImage>& want, const char* side,
                    size_t n) {
  ASSERT_TRUE(want.has_value()) << side << " of document " << n;
  EXPECT_EQ(got.width, want->width) << side << " of document " << n;
  EXPECT_EQ(got.height, want->height) << side << " of document " << n;
  EXPECT_TRUE(got.pixels == want->pixels) << side << " of document " << n << " is not its own";
}

TEST_P(HostMatrix, EveryDocumentGivesEachEventOnceWithItsOwnDataOrAnError) {
  const MatrixCase c = GetParam();
  // The first series clears its errors by stopping the feeder: a clear after the enable asks for the stop.
  if (c.host == Host::kOwnClear && (c.model == "QV600" || c.model == "QV605"))
    GTEST_SKIP() << "a clear is a stop of the feeder on the first series";
  sim::ScannerSpec spec;
  spec.model = c.model;
  spec.hostResolution = sim::testing::CheapestResolution(c.model);
  spec.documents.seed = 41;
  if (c.faults == Faults::kNone) {
    spec.documents.count = 3;
  } else {
    // A fault that repeats the last one shows the same words again.
    spec.documents.count = 6;
    spec.documents.faults = {{1, sim::DocumentFault::kJam},
                             {2, sim::DocumentFault::kJam},
                             {3, sim::DocumentFault::kDoubleFeed},
                             {4, sim::DocumentFault::kDriverFailure}};
  }
  std::string problem;
  auto scanner = sim::SimulatedScanner::Attach(spec, &problem);
  ASSERT_NE(scanner, nullptr) << problem;
  sim::testing::HostOptions options;
  options.behaviour = c.host;
  options.resolution = spec.hostResolution;
  const size_t documents = static_cast<size_t>(spec.documents.count);
  sim::testing::HostRun run = sim::testing::RunHost(*scanner, options, documents);

  std::string events;
  for (size_t n = 0; n < run.seen.size(); ++n) events += " " + std::to_string(n) + ":" + run.seen[n].order;
  EXPECT_TRUE(run.failures.empty()) << run.failures.front() << "; events" << events;
  EXPECT_TRUE(run.finished) << "the host waits on document " << run.waitedOn;
  if (c.host == Host::kOwnClear) {
    // Its thread waits for the tick under way only, so its clear comes while the first documents do.
    EXPECT_TRUE(run.lastCallEnabled) << "the program's clear came after its last enable";
    EXPECT_NE(run.statusAtEnd & QV6_STATUS_SCAN_ENABLE, 0u)
        << "the feeder is stopped although the program's last call enabled it; status " << std::hex
        << run.statusAtEnd;
  }
  ASSERT_EQ(scanner->FedCount(), documents);
  EXPECT_EQ(scanner->Waiting(), 0u);
  std::vector<DocumentSeen>& seen = run.seen;
  seen.resize(documents);
  for (size_t n = 0; n < documents; ++n) {
    SCOPED_TRACE("document " + std::to_string(n) + ", events " + seen[n].order);
    const std::optional<sim::FedDocumentReport> fed = scanner->Fed(n);
    ASSERT_TRUE(fed.has_value());
    const DocumentSeen& d = seen[n];
    // A host without events fetches the code line and the images; it has no samples to take.
    const int lastPiece = c.host == Host::kPolling ? QV6_EVENT_REAR_IMAGE : QV6_EVENT_MICR_SAMPLES;
    EXPECT_GE(d.count[QV6_EVENT_STATUS], 1) << "no status change";
    for (int e = QV6_EVENT_MICR; e <= QV6_EVENT_MICR_SAMPLES; ++e) {
      EXPECT_LE(d.count[static_cast<size_t>(e)], 1) << "event " << e << " repeated";
    }
    EXPECT_EQ(sim::testing::OrderBreach(d), "");
    switch (fed->fault) {
      case sim::DocumentFault::kNone:
        EXPECT_FALSE(d.errorSeen) << std::hex << d.errors;
        for (int e = QV6_EVENT_MICR; e <= lastPiece; ++e)
          EXPECT_EQ(d.count[static_cast<size_t>(e)], 1) << "event " << e;
        EXPECT_EQ(d.codeLine, fed->codeLine);
        ExpectOwnImage(d.front, fed->front, "front", n);
        ExpectOwnImage(d.rear, fed->rear, "rear", n);
        break;
      case sim::DocumentFault::kJam:
      case sim::DocumentFault::kDoubleFeed:
        // No image; a series whose host finds the jam in the image data has read the code line first.
        EXPECT_TRUE(d.errorSeen);
        EXPECT_EQ(d.count[QV6_EVENT_FRONT_IMAGE], 0);
        EXPECT_EQ(d.count[QV6_EVENT_REAR_IMAGE], 0);
        if (d.count[QV6_EVENT_MICR] == 1 && !d.nullCodeLine) {
          EXPECT_EQ(d.codeLine, fed->codeLine);
        }
        break;
      case sim::DocumentFault::kDriverFailure:
        // Fetched again and delivered whole, or delivered with the device error.
        if (d.errorSeen) {
          EXPECT_NE(d.errors & QV6_ERRORS_DEVICE, 0u) << std::hex << d.errors;
        } else {
          for (int e = QV6_EVENT_MICR; e <= QV6_EVENT_REAR_IMAGE; ++e)
            EXPECT_EQ(d.count[static_cast<size_t>(e)], 1) << "event " << e;
        }
        if (d.count[QV6_EVENT_MICR] == 1 && !d.nullCodeLine) {
          EXPECT_EQ(d.codeLine, fed->codeLine);
        }
        if (d.count[QV6_EVENT_FRONT_IMAGE] == 1) {
          ExpectOwnImage(d.front, fed->front, "front", n);
        }
        if (d.count[QV6_EVENT_REAR_IMAGE] == 1) {
          ExpectOwnImage(d.rear, fed->rear, "rear", n);
        }
        break;
      case sim::DocumentFault::kUnplug:
        break;
    }
  }
}

std::vector<MatrixCase> AllCases() {
  std::vector<MatrixCase> cases;
  for (const std::string& model : sim::ModelNames()) {
    for (int h = 0; h <= static_cast<int>(sim::testing::kLastHost); ++h) {
      const auto host = static_cast<Host>(h);
      // Without a reconnection it is the program that enables inside event 0: the fault sweep has its case.
      if (host == Host::kCloseInReport) continue;
      cases.push_back({model, host, Faults::kNone});
      cases.push_back({model, host, Faults::kFeedAndDriver});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryModel, HostMatrix, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
