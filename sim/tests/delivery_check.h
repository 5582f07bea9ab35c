// What a program saw of each document the scanner fed, and what breaks the README's "Delivery" contract
// for one: the record the end-to-end hosts fill (export_host, the random host explorer) and the checks the
// fault sweep and the explorer hold it to, against what the simulator fed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace sim::testing {

// What a document came to, as the program saw it event by event (or getter by getter, without events).
struct DocumentSeen {
  std::array<int, 7> count{};  // per event number
  // Events 2 to 6 in the order they came: '2' a status change, 'E' one whose status words showed the error
  // bit, '3' to '6' the pieces.
  std::string order;
  std::string codeLine;
  bool nullCodeLine = false;
  HostImage front;
  HostImage rear;
  bool errorSeen = false;  // an event 2 found the error bit in the status words
  uint32_t status = 0;     // the words of the last event 2 (of the one that showed the error, if any)
  uint32_t errors = 0;
  bool disconnected = false;  // the link went before it came whole or with an error
};

// What is wrong with the order of a document's events; empty when it is sound: its pieces come in the
// order samples, code line, front, rear (each at most once), none after a status change that showed the
// error bit (the error ended the document), and its last event is a status change.
std::string OrderBreach(const DocumentSeen& seen);

// What a program may ask of a document: a program with events its status changes and every piece; one
// without events reads the status words instead, and asks for the pieces it wants.
struct DeliveryExpected {
  bool statusEvent = true;  // at least one status change, and the events in order
  bool codeLine = true;
  bool front = true;
  bool rear = true;
};

// What breaks the contract for one fed document; empty when it holds: each piece at most once, what
// `expected` names, and, unless a status change showed the error bit, its own code line and images.
std::vector<std::string> Breaches(const DocumentSeen& seen, const FedDocumentReport& fed,
                                  const DeliveryExpected& expected = {});

// The document's events and last status words, for a breach's message.
std::string EventsOf(const DocumentSeen& seen);

}  // namespace sim::testing
