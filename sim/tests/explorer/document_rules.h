// What the delivery contract asks of one fed document, told from the run's journal: what the host may ask
// of it in its event mode (with events its status changes and every piece; without them what it fetched,
// what a getter owes it, everything of one its connection left in flight), and what ended it (its last
// event 2, an error it read, or the next connection's report). The oracle (oracle.h) holds every fed
// document to it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "delivery_check.h"
#include "explorer/journal.h"
#include "sim/simulator.h"

namespace sim::testing::explorer {

class DocumentRules {
 public:
  explicit DocumentRules(const Journal& journal);

  // What breaks the contract for fed document n; `fed` is what the simulator fed (with the faces the host
  // fetched).
  std::vector<std::string> BreachesOf(size_t n, const FedDocumentReport& fed) const;

 private:
  bool InFlightAtEnd(size_t n) const;
  bool MovedOnWithoutEvents(size_t n) const;
  DeliveryExpected ExpectedOf(size_t n, const DocumentSeen& d) const;
  bool ReportTakenAwayByTheHost(size_t n) const;
  bool ReportedWithTheEarlyOne(size_t n) const;
  bool ReportedLater(size_t n) const;

  const Journal& j_;
  std::vector<CallRecord> calls_;  // by the time each began
};

}  // namespace sim::testing::explorer
