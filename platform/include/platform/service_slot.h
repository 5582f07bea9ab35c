// One installable implementation of an interface, for a library that must not link the layer that
// implements it: that layer installs its implementation at start-up, tests install fakes for a scope, and
// until then callers get the library's defaults. Other threads read the slot while one thread installs.
#pragma once

#include <atomic>

namespace platform {

template <class Interface>
class ServiceSlot {
 public:
  // Constant-initialisable, so a slot at namespace scope is ready before any static constructor runs.
  constexpr explicit ServiceSlot(Interface& defaults) : defaults_(defaults) {}
  ServiceSlot(const ServiceSlot&) = delete;
  ServiceSlot& operator=(const ServiceSlot&) = delete;

  Interface& Current() const {
    Interface* installed = installed_.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : defaults_;
  }
  // nullptr returns callers to the defaults.
  void Install(Interface* services) { installed_.store(services, std::memory_order_release); }
  // Installs `services` and returns what was installed before, for a scope to put back.
  Interface* Exchange(Interface* services) {
    return installed_.exchange(services, std::memory_order_acq_rel);
  }

 private:
  Interface& defaults_;
  std::atomic<Interface*> installed_{nullptr};
};

}  // namespace platform
