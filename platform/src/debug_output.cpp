// OutputDebugStringA: stderr on request, plus the test captures.
#include "platform/debug_output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// One mutex guards both the list of live captures and each capture's calls_, so appends and reads
// of a capture never overlap.
struct OutputState {
  std::mutex m;
  std::vector<DebugOutputCapture*> captures;
};

OutputState& DebugOutputState() {
  static OutputState state;
  return state;
}

// Read on every output, so a change to the variable applies to the next call. Only the exact value
// "1" enables stderr.
bool StderrWanted() {
  const char* v = std::getenv("ZC_DEBUG_OUTPUT");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace

void OutputDebugStringA(const char* text) {
  if (text == nullptr) return;
  OutputState& s = DebugOutputState();
  std::lock_guard lock(s.m);
  // Each live capture gets the text while the lock is held, so every capture records calls in the
  // same order.
  for (DebugOutputCapture* c : s.captures) c->Append(text);
  if (StderrWanted()) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
}

// A capture records only the output written between its construction and its destruction.
DebugOutputCapture::DebugOutputCapture() {
  OutputState& s = DebugOutputState();
  std::lock_guard lock(s.m);
  s.captures.push_back(this);
}

DebugOutputCapture::~DebugOutputCapture() {
  OutputState& s = DebugOutputState();
  std::lock_guard lock(s.m);
  s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), this), s.captures.end());
}

void DebugOutputCapture::Append(const char* text) {
  // Takes no lock itself and relies on the caller holding the state mutex, as OutputDebugStringA
  // does.
  calls_.emplace_back(text);
}

std::string DebugOutputCapture::Text() const {
  std::lock_guard lock(DebugOutputState().m);
  std::string all;
  for (const std::string& c : calls_) all += c;
  return all;
}

std::vector<std::string> DebugOutputCapture::Calls() const {
  std::lock_guard lock(DebugOutputState().m);
  return calls_;
}

void DebugOutputCapture::Clear() {
  std::lock_guard lock(DebugOutputState().m);
  calls_.clear();
}

}  // namespace platform
