// The later series' interface operations over the driver layer, shared by every series.
#include "transport/driver_interface.h"

#include "transport/driver_layer.h"

namespace qv6 {

DriverDeviceInterface::~DriverDeviceInterface() {
  // The destructor releases any held handle through Close.
  Close();
}

// Idempotent: an interface that already holds a handle succeeds without opening again.
int DriverDeviceInterface::Open() {
  if (handle_ == platform::driver::kInvalidHandle) {
    // Always asks for device number 1 of the driver layer.
    handle_ = DriverLayer::Open(1);
    if (handle_ == platform::driver::kInvalidHandle) {
      error_ = kErrorOpen;
      return 0;
    }
  }
  error_ = kOk;
  return 1;
}

// Always succeeds and resets the interface, even when it never held a handle.
int DriverDeviceInterface::Close() {
  DriverLayer::Close(handle_);
  handle_ = platform::driver::kInvalidHandle;
  error_ = kOk;
  return 1;
}

// Maps the layer's result to 1 or 0 and sets error_ to kOk or kErrorTransfer to match.
int DriverDeviceInterface::Finish(int ok) {
  error_ = ok ? kOk : kErrorTransfer;
  return ok ? 1 : 0;
}

int DriverDeviceInterface::Send(const uint8_t* data, uint32_t length, const RequestRecord& request) {
  if (!IsOpen()) {
    error_ = kErrorNotOpen;
    return 0;
  }
  // Types beyond kRequestControl42 are refused without touching error_, which keeps its previous
  // value.
  if (request.type > kRequestControl42) return 0;
  return Finish(
      DriverLayer::Transfer(handle_, request.type, nullptr, 0, data, length, &request, 0, pieceSize_));
}

int DriverDeviceInterface::Receive(uint8_t* buffer, uint32_t length, const RequestRecord& request,
                                   uint32_t* received) {
  // Zeroed first so every early return reports nothing received.
  if (received != nullptr) *received = 0;
  if (!IsOpen()) {
    error_ = kErrorNotOpen;
    return 0;
  }
  return Finish(DriverLayer::Transfer(handle_, request.type, buffer, length, nullptr, 0, &request, 0,
                                      pieceSize_, received));
}

int DriverDeviceInterface::SendValue(const uint8_t* data, uint32_t length, const RequestRecord& request) {
  if (!IsOpen()) {
    error_ = kErrorNotOpen;
    return 0;
  }
  // No parameters record is passed, so the layer describes the type from a default record and uses
  // request.pipe as the pipe.
  return Finish(DriverLayer::Transfer(handle_, request.type, nullptr, 0, data, length, nullptr, request.pipe,
                                      pieceSize_));
}

int DriverDeviceInterface::ReceiveValue(uint8_t* buffer, uint32_t length, const RequestRecord& request) {
  if (!IsOpen()) {
    error_ = kErrorNotOpen;
    return 0;
  }
  return Finish(DriverLayer::Transfer(handle_, request.type, buffer, length, nullptr, 0, nullptr,
                                      request.pipe, pieceSize_));
}

}  // namespace qv6
