#include "explorer/oracle.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>

#include "explorer/document_rules.h"
#include "fault_sweep_exclusions.h"
#include "qv6/qv6dll.h"

namespace sim::testing::explorer {
namespace {

std::string StepOf(const CallRecord& c) {
  std::ostringstream s;
  s << (c.step >= 0 ? "step " + std::to_string(c.step + 1) + " (" : "the host's own ") << NameOf(c.call);
  switch (c.from) {
    case From::kOwnThread:
      s << " from the own thread";
      break;
    case From::kEvent:
      s << " inside an event";
      break;
    case From::kMessage:
      s << " inside an event's message";
      break;
    case From::kWorker:
      s << " from the message thread";
      break;
  }
  s << (c.step >= 0 ? ")" : "") << " at " << c.startMs << " ms";
  return s.str();
}

class Oracle {
 public:
  Oracle(const HostProgram& program, const Journal& journal, const SimulatedScanner& scanner)
      : p_(program), j_(journal), scanner_(scanner), facts_(FactsOf(program.model)), rules_(journal) {
    calls_ = journal.calls;
    std::stable_sort(calls_.begin(), calls_.end(),
                     [](const CallRecord& a, const CallRecord& b) { return a.startMs < b.startMs; });
    for (size_t n = 0; n < journal.facts.size(); ++n) fed_.push_back(scanner.Fed(n, false));
  }

  Verdict Run() {
    for (const std::string& b : j_.breaches) v_.breaches.push_back(b);
    for (size_t n = 0; n < j_.facts.size(); ++n) JudgeDocument(n);
    FedAfterClose();
    FedOverUntaken();
    FeedsAfterDisable();
    EnablesUndone();
    ErrorsWithoutCause();
    return v_;
  }

 private:
  // The driver fault that hit the document's cycle, the one before (a fault among its enable's calls), or
  // that of the next one when an early scan fed it: that cycle starts at the early feed, while the rest of
  // this document (its images) is still to be read, so a fault counted there may hit this one.
  // After the last document fed, the next cycle starts at a start feed that took nothing in: a fault there
  // (at that feed, say) fails the call that sent it, which may be a call held for this document and
  // carried out after its event 2, whose failure shows as this document's error with an event 2 of its own.
  // So does a fault that hit the next cycle before its document was fed, when a later call fed it.
  std::optional<ScheduledDriverFault> FaultOf(size_t n) const {
    const std::vector<ScheduledDriverFault> all = FaultsOf(n);
    if (all.empty()) return std::nullopt;
    return all.front();
  }

  // Every fault FaultOf looks at, in its order: two may meet one document (the cycle before it, and the
  // next one an early scan fed ahead while this one's images were still to be read), and either may be
  // what its breach comes from.
  std::vector<ScheduledDriverFault> FaultsOf(size_t n) const {
    std::vector<ScheduledDriverFault> found;
    for (int offset : {0, -1, 1}) {
      if (offset < 0 && n == 0) continue;
      const size_t k = offset < 0 ? n - 1 : n + static_cast<size_t>(offset);
      if (offset > 0 && k == fed_.size()) {
        if (std::optional<ScheduledDriverFault> f = FaultInCycleWithoutDocument(k)) found.push_back(*f);
        continue;
      }
      const bool beforeItsFeed = k < fed_.size() && fed_[k] && fed_[k]->driverFaultBeforeFeed;
      if (offset > 0 && !beforeItsFeed && (k >= j_.facts.size() || !j_.facts[k].early)) continue;
      if (k >= fed_.size() || !fed_[k] || fed_[k]->driverFaultCall == 0) continue;
      for (const ScheduledDriverFault& f : p_.faults) {
        if (static_cast<size_t>(f.document) == k) {
          found.push_back(f);
          break;
        }
      }
    }
    return found;
  }

  // The first fault scheduled in cycle `k`, which fed no document, that its calls reached.
  std::optional<ScheduledDriverFault> FaultInCycleWithoutDocument(size_t k) const {
    const size_t calls = scanner_.CycleCalls(k);
    std::optional<ScheduledDriverFault> first;
    for (const ScheduledDriverFault& f : p_.faults) {
      if (static_cast<size_t>(f.document) != k || static_cast<size_t>(f.call) > calls) continue;
      if (!first || f.call < first->call) first = f;
    }
    return first;
  }

  void Add(size_t n, const std::string& breach, const std::string& context) {
    const std::vector<ScheduledDriverFault> faults = FaultsOf(n);
    const auto label = [&](const ScheduledDriverFault* fault) {
      std::ostringstream line;
      line << "document " << n;
      if (fault)
        line << " (" << testing::NameOf(fault->fault) << " at call " << fault->call << " of document "
             << fault->document << ")";
      line << ": " << breach << "; " << context;
      return line.str();
    };
    for (const ScheduledDriverFault& fault : faults) {
      if (const Exclusion* e = Explains(p_.model, fault.fault, fault.call, "Explorer", breach)) {
        v_.known.push_back(label(&fault) + " [known: " + e->reason + "]");
        return;
      }
    }
    v_.breaches.push_back(label(faults.empty() ? nullptr : &faults.front()));
  }

  std::string ContextOf(size_t n) const {
    const DocumentFacts& f = j_.facts[n];
    std::ostringstream s;
    s << EventsOf(j_.seen[n]) << "; fed at " << f.fedMs << " ms on connection " << f.connection
      << " (event mode " << f.mode << ")" << (f.early ? " by an early scan" : "");
    return s.str();
  }

  void JudgeDocument(size_t n) {
    if (!fed_[n]) return;
    for (const std::string& b : rules_.BreachesOf(n, *scanner_.Fed(n, true)))
      Add(n, b + OwnerOfWrongPiece(n, b), ContextOf(n));
  }

  // For a piece that is not the document's own: the fed document it is, if one near it.
  std::string OwnerOfWrongPiece(size_t n, const std::string& breach) const {
    const bool line = breach.rfind("code line \"", 0) == 0;
    const bool front = breach.rfind("front ", 0) == 0;
    const bool rear = breach.rfind("rear ", 0) == 0;
    if (!line && !front && !rear) return {};
    const DocumentSeen& d = j_.seen[n];
    for (size_t k = n >= 3 ? n - 3 : 0; k < fed_.size() && k <= n + 3; ++k) {
      if (k == n || !fed_[k]) continue;
      if (line) {
        if (fed_[k]->codeLine == d.codeLine) return " (document " + std::to_string(k) + "'s)";
        continue;
      }
      const std::optional<FedDocumentReport> other = scanner_.Fed(k, true);
      const std::optional<HostImage>& want = front ? other->front : other->rear;
      const HostImage& got = front ? d.front : d.rear;
      if (want && want->width == got.width && want->height == got.height && want->pixels == got.pixels)
        return " (document " + std::to_string(k) + "'s)";
    }
    return {};
  }

  // Without events: the next document fed (by the enable that feeds it, or on the first series at a later
  // status read) before the host took any of the one in hand (a piece, or its error) leaves that one to
  // nobody.
  void FedOverUntaken() {
    for (size_t n = 0; n + 1 < j_.facts.size(); ++n) {
      const DocumentFacts& f = j_.facts[n];
      const DocumentFacts& next = j_.facts[n + 1];
      if (f.mode != 0 || next.connection != f.connection || next.early || next.betweenConnections) continue;
      if (f.takenMs >= 0 && f.takenMs < next.fedMs) continue;
      const CallRecord* enable = nullptr;
      for (const CallRecord& c : calls_) {
        if (Feeding(c.call) && c.result == 1 && c.startMs <= next.fedMs) enable = &c;
      }
      Add(n,
          "document " + std::to_string(n + 1) + " was fed over it" +
              (enable != nullptr ? " (after " + StepOf(*enable) + ")" : std::string()) +
              " before the host took any of it, and nothing said so",
          ContextOf(n));
    }
  }

  // Nothing is fed after a close returned, before the host opens again; a call made before the close that
  // was still under way (from another of the host's threads) is named.
  void FedAfterClose() {
    for (const ConnectionRecord& c : j_.connections) {
      if (!c.closed || !c.endMs) continue;
      int64_t until = INT64_MAX;
      for (const CallRecord& o : calls_) {
        if (o.call == Call::kOpen && o.startMs >= *c.endMs) {
          until = o.startMs;
          break;
        }
      }
      const int number = static_cast<int>(&c - j_.connections.data()) + 1;
      for (size_t n = c.fedAtEnd; n < j_.facts.size(); ++n) {
        const int64_t fed = j_.facts[n].fedMs;
        if (fed < *c.endMs) continue;
        std::string by;
        for (const CallRecord& f : calls_) {
          if (Feeding(f.call) && f.connection == number && f.startMs <= *c.endMs && f.endMs >= fed)
            by = " by " + StepOf(f) + ", made on it before the close and answered after it";
        }
        if (fed > until && by.empty()) continue;
        Add(n, "fed after the connection's close returned at " + std::to_string(*c.endMs) + " ms" + by,
            ContextOf(n));
      }
    }
  }

  // When the fed count says a document had been fed: when the host first saw it.
  size_t FedBy(int64_t ms) const {
    size_t count = 0;
    for (const DocumentFacts& f : j_.facts) count += f.fedMs <= ms ? 1 : 0;
    return count;
  }

  // A disable that answered 1: nothing is fed after it returned until the host asks for a feed again (or
  // the connection ends). On the first series a disable held inside a document's events follows an enable
  // held there before it, in order.
  void FeedsAfterDisable() {
    for (const CallRecord& d : calls_) {
      const bool stops = d.call == Call::kDisable || (facts_.firstSeries && d.call == Call::kClearErrors);
      if (!stops || d.result != 1) continue;
      if (facts_.firstSeries && d.from == From::kEvent) continue;
      int64_t until = j_.settledMs;
      for (const CallRecord& c : calls_) {
        const bool ends =
            Feeding(c.call) || c.call == Call::kClose || c.call == Call::kOpen || c.call == Call::kUnplug;
        if (ends && c.endMs >= d.startMs && &c != &d) until = std::min(until, c.startMs);
      }
      for (const ConnectionRecord& c : j_.connections) {
        if (c.endMs && *c.endMs >= d.endMs) until = std::min(until, *c.endMs);
      }
      for (size_t n = d.fedAfter; n < j_.facts.size(); ++n) {
        if (j_.facts[n].fedMs > d.endMs && j_.facts[n].fedMs < until)
          Add(n, "fed after " + StepOf(d) + " returned 1, before any later enable", ContextOf(n));
      }
    }
  }

  // Whether the host called the request off after `e` (asked for another state: a disable, a clear, a
  // close; the scanner left; a later request failed), or the connection ended: then no feed is owed.
  bool CalledOff(const CallRecord& e) const {
    for (const CallRecord& c : calls_) {
      if (c.startMs < e.startMs || &c == &e) continue;
      if (c.call == Call::kDisable || c.call == Call::kClearErrors || c.call == Call::kClose ||
          c.call == Call::kUnplug || (Feeding(c.call) && c.result != 1))
        return true;
    }
    return std::any_of(j_.connections.begin(), j_.connections.end(), [&](const ConnectionRecord& c) {
      return c.endMs && *c.endMs >= e.startMs && *c.endMs <= j_.settledMs;
    });
  }

  bool ErrorSeenBetween(int64_t from, int64_t until) const {
    return std::any_of(j_.errors.begin(), j_.errors.end(),
                       [&](const ErrorSeen& e) { return e.ms >= from && e.ms <= until; });
  }

  // An enable that answered 1 and that nothing called off: a document is fed after it, or one fed before it
  // that waited comes in hand, or an error shows, before the host stops waiting.
  void EnablesUndone() {
    for (const CallRecord& e : calls_) {
      if (!Feeding(e.call) || e.result != 1 || e.startMs > j_.settledMs || CalledOff(e)) continue;
      if (e.call == Call::kEarlyScan && !facts_.earlyScanFeeds) continue;
      if (j_.fedAtSettle > e.fedBefore || ErrorSeenBetween(e.startMs, j_.settledMs)) continue;
      if (e.fedBefore > 0) {
        // The document fed last had not come yet: this enable may be what brings it (an early scan's), or,
        // on the first series, the feeder already ran for it.
        const DocumentFacts& last = j_.facts[e.fedBefore - 1];
        if (last.firstEventMs < 0 || last.firstEventMs > e.startMs) continue;
      }
      v_.breaches.push_back(StepOf(e) +
                            " answered 1, and nothing was fed nor failed where the host could see "
                            "it by " +
                            std::to_string(j_.settledMs) + " ms, when the host stopped waiting");
    }
  }

  // An error with nothing failed: no driver fault hit the document's cycle, the one before or the next (see
  // FaultOf), and the host saw no unplug, connection end or refused call since the document before was fed
  // (on this document's connection).
  void ErrorsWithoutCause() {
    std::vector<bool> told(j_.facts.size(), false);
    for (const ErrorSeen& e : j_.errors) {
      const size_t n = e.document;
      if (n >= told.size() || told[n] || FaultOf(n)) continue;
      // Since the document before was fed, on the connection this one was fed on (a lost document's report
      // comes on the next one, after the end of this one).
      const DocumentFacts& f = j_.facts[n];
      int64_t since = n > 0 ? j_.facts[n - 1].fedMs : 0;
      if (f.connection > 0)
        since = std::max(since, j_.connections[static_cast<size_t>(f.connection - 1)].openMs);
      if (HostCauseBetween(since, e.ms)) continue;
      told[n] = true;
      std::ostringstream s;
      s << "the status words showed an error (status " << std::hex << e.status << ", errors " << e.errors
        << std::dec << ") at " << e.ms
        << " ms, and nothing failed: no driver fault, unplug, closed connection or refused "
        << "call since the document before was fed";
      Add(n, s.str(), ContextOf(n));
    }
  }

  bool HostCauseBetween(int64_t from, int64_t until) const {
    for (int64_t u : j_.unplugs) {
      if (u >= from && u <= until) return true;
    }
    for (const ConnectionRecord& c : j_.connections) {
      if (c.endMs && *c.endMs >= from && *c.endMs <= until) return true;
    }
    for (const CallRecord& c : calls_) {
      const bool refusable = Feeding(c.call) || c.call == Call::kDisable || c.call == Call::kClearErrors ||
                             c.call == Call::kInit;
      if (refusable && c.result != 1 && c.startMs <= until && c.endMs >= from) return true;
    }
    return false;
  }

  const HostProgram& p_;
  const Journal& j_;
  const SimulatedScanner& scanner_;
  const ModelFacts facts_;
  const DocumentRules rules_;
  std::vector<CallRecord> calls_;
  std::vector<std::optional<FedDocumentReport>> fed_;
  Verdict v_;
};

}  // namespace

Verdict Judge(const HostProgram& program, const Journal& journal, const SimulatedScanner& scanner) {
  return Oracle(program, journal, scanner).Run();
}

}  // namespace sim::testing::explorer
