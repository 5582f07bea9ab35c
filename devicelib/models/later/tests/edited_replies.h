// EditedReplies: stands between the host and a simulated scanner and lets a test change the device-control
// replies on their way to the host, such as a status reply garbled inside behind its intact framing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "driver/device_registry.h"
#include "driver/sim_device.h"

namespace qv6::testing {

class EditedReplies : public platform::driver::SimDevice {
 public:
  // Called with each device-control call's code and the bytes its reply moved, to change in place.
  using Edit = std::function<void(uint32_t code, std::span<uint8_t> reply)>;

  EditedReplies(std::shared_ptr<platform::driver::SimDevice> inner, Edit edit)
      : inner_(std::move(inner)), edit_(std::move(edit)) {}

  void OnOpen() override { inner_->OnOpen(); }
  void OnClose() override { inner_->OnClose(); }
  platform::driver::Reply Control(uint32_t code, std::span<const uint8_t> in,
                                  std::span<uint8_t> out) override {
    platform::driver::Reply reply = inner_->Control(code, in, out);
    if (reply.ok) edit_(code, out.first(std::min(reply.bytes, out.size())));
    return reply;
  }
  platform::driver::Reply Read(std::span<uint8_t> out) override { return inner_->Read(out); }
  platform::driver::Reply Write(std::span<const uint8_t> data) override { return inner_->Write(data); }

  // Puts `edit` between the host's transport and the scanner attached as `name`: the transport is opened
  // again on the edited device. 1 when it opened.
  template <class Transport>
  static int Interpose(const std::string& name, Transport& transport,
                       std::shared_ptr<platform::driver::SimDevice> scanner, Edit edit) {
    transport.Close();
    platform::driver::DeviceRegistry::Instance().Attach(
        name, std::make_shared<EditedReplies>(std::move(scanner), std::move(edit)));
    return transport.Open();
  }

 private:
  std::shared_ptr<platform::driver::SimDevice> inner_;
  Edit edit_;
};

}  // namespace qv6::testing
