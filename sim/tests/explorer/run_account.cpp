/*
 * Builds the plain-text account of one run from its journal. Every call, connection start and end,
 * event, error seen and document feed goes into a multimap keyed by milliseconds, so they print in
 * time order. Entries with the same time keep the order they were added in: calls, then
 * connections, then events, errors and feeds. After the timeline come the program's end and settle
 * times, the notes, and one summary line for each fed document.
 */
#include "explorer/run_account.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "qv6/qv6dll.h"

namespace sim::testing::explorer {
namespace {

// The enum value is the index, so these names must stay in the same order as From's values.
const char* FromName(From from) {
  static const char* const kNames[] = {"own thread", "in event", "in message", "message thread"};
  return kNames[static_cast<int>(from)];
}

std::string Line(const CallRecord& c) {
  std::ostringstream s;
  // Steps print from 1, so step 0 shows as "step 1". A negative step marks a call the host made
  // outside the program and prints as "host".
  s << (c.step >= 0 ? "step " + std::to_string(c.step + 1) : "host") << " " << NameOf(c.call) << " ("
    << FromName(c.from) << ", connection " << c.connection << ") -> " << c.result;
  // The last error is shown only for a call that answered 0.
  if (c.result == 0 && c.lastError != 0) s << " (last error " << c.lastError << ")";
  if (c.call == Call::kStatus && c.result == 1) s << " [" << std::hex << c.status << std::dec << "]";
  if (c.fedAfter != c.fedBefore) s << ", fed " << c.fedBefore << " -> " << c.fedAfter;
  // A duration is shown only from 50 ms up, so slow calls stand out.
  if (c.endMs - c.startMs >= 50) s << ", took " << c.endMs - c.startMs << " ms";
  return s.str();
}

}  // namespace

const char* NameOf(Call call) {
  // The index is Call's value, so these names must follow the enum's order.
  static const char* const kNames[] = {"enable", "partial enable", "early scan", "disable", "clear",
                                       "status", "code line",      "front",      "rear",    "model info",
                                       "close",  "open",           "init",       "unplug",  "replug"};
  return kNames[static_cast<int>(call)];
}

std::string Account(const HostProgram& program, const Journal& j) {
  // The status reads inside event 2 are every host's habit: they show as the document's events instead.
  std::multimap<int64_t, std::string> lines;
  for (const CallRecord& c : j.calls) {
    if (c.step < 0 && c.from == From::kEvent && c.call == Call::kStatus) continue;
    lines.emplace(c.startMs, Line(c));
  }
  for (size_t k = 0; k < j.connections.size(); ++k) {
    const ConnectionRecord& c = j.connections[k];
    lines.emplace(c.openMs,
                  "connection " + std::to_string(k + 1) + " up, event mode " + std::to_string(c.mode));
    // A connection with no end time was still up when the journal was taken, so it gets no closing
    // line.
    if (c.endMs) {
      lines.emplace(*c.endMs, "connection " + std::to_string(k + 1) +
                                  (c.closed ? " closed" : " lost its link") + ", " +
                                  std::to_string(c.fedAtEnd) + " fed");
    }
  }
  for (const EventSeen& e : j.events) {
    lines.emplace(e.ms, "event " + std::to_string(e.event) +
                            (e.document ? " of document " + std::to_string(*e.document) : std::string()));
  }
  for (const ErrorSeen& e : j.errors) {
    std::ostringstream s;
    s << "error seen for document " << e.document << ": status " << std::hex << e.status << " errors "
      << e.errors;
    lines.emplace(e.ms, s.str());
  }
  for (size_t n = 0; n < j.facts.size(); ++n)
    lines.emplace(j.facts[n].fedMs, "document " + std::to_string(n) + " fed");
  std::ostringstream out;
  out << "what the host did:\n";
  for (const auto& [ms, text] : lines) out << "  [" << ms << " ms] " << text << "\n";
  out << "  the program's last step returned at " << j.programEndMs << " ms; settled at " << j.settledMs
      << " ms\n";
  for (const std::string& note : j.notes) out << "  note: " << note << "\n";
  out << "documents (" << program.documents << " in the hopper, " << j.facts.size() << " fed):\n";
  for (size_t n = 0; n < j.facts.size(); ++n) {
    // seen and facts are read with the same index, one entry per fed document.
    const DocumentSeen& d = j.seen[n];
    const DocumentFacts& f = j.facts[n];
    out << "  " << n << ": connection " << f.connection << " (event mode " << f.mode << ")"
        << (f.early ? ", early" : "") << (f.betweenConnections ? ", between connections" : "") << ", events "
        << (d.order.empty() ? "none" : d.order) << ", code line \"" << d.codeLine << "\""
        << (d.errorSeen ? ", error seen" : "") << "\n";
  }
  return out.str();
}

}  // namespace sim::testing::explorer
