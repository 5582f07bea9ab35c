// The API over the scripted fake device library: a clean back-end per test and the fake's call log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "fake_qv6/fake_qv6_loader.h"
#include "platform/byte_order.h"
#include "platform/dynlib.h"
#include "zarn/lifecycle.h"
#include "zarn/params.h"
#include "zarn/qv600.h"

namespace zarn {

// Sets up tests that run the API over the scripted device library named by ZC_FAKE_DEVICE_LIBRARY,
// with helpers that build the data that library hands back. The helpers build an identity block of
// NUL-terminated strings, an 8-bit gray DIB, and a document with its code line, both images and
// its status words. Qv600Test loads the library's control interface, resets it, gives it
// Qv630Identity, clears the API's QV600, driver-file and lifecycle state, points the API at the
// library and sets two table strings. TearDown undoes these steps and frees the module. Calls and
// Count filter the library's call log by prefix.
inline std::vector<uint8_t> Identity(std::initializer_list<const char*> texts) {
  std::vector<uint8_t> block;
  for (const char* t : texts) {
    // Each text is copied without its terminator and then one 0 is appended, so an empty text adds
    // a single zero byte: {"a", ""} gives 'a', 0, 0.
    block.insert(block.end(), t, t + std::strlen(t));
    block.push_back(0);
  }
  return block;
}

inline std::vector<uint8_t> Qv630Identity(const char* serial = "AB12100001") {
  return Identity({"VEK Corporation", "Orvisca Scanner Qv630", "", "1.00", serial, "1234", "56", "OK"});
}

inline std::string Upper(std::string v) {
  // The char goes to toupper as an unsigned char value, since a negative argument is undefined
  // behaviour.
  for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return v;
}

// An 8-bit gray packed DIB as the scanner hands it over: a white document with a dark band.
inline std::vector<uint8_t> GrayDib(int width = 400, int height = 200) {
  // Rows are rounded up to a multiple of 4 bytes: width 400 stays 400, width 401 becomes 404.
  const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
  // A 40-byte header, a 1024-byte palette of 256 four-byte entries, then the rows; the 0xFF fill
  // makes every pixel white. For 400x200 this is 40 + 1024 + 80000 = 81064 bytes.
  std::vector<uint8_t> dib(40 + 1024 + stride * static_cast<size_t>(height), 0xFF);
  platform::bytes::PutLe32(dib.data(), 40);
  platform::bytes::PutLe32(dib.data() + 4, static_cast<uint32_t>(width));
  platform::bytes::PutLe32(dib.data() + 8, static_cast<uint32_t>(height));
  platform::bytes::PutLe16(dib.data() + 12, 1);
  platform::bytes::PutLe16(dib.data() + 14, 8);
  // In the standard bitmap header, bytes 16 to 39 hold the compression, image size, resolutions
  // and colour counts; they must be zeroed here, or the 0xFF fill would leave them set.
  std::fill(dib.begin() + 16, dib.begin() + 40, 0);
  for (int i = 0; i < 256; ++i) {
    uint8_t* e = dib.data() + 40 + 4 * i;
    // Entry i gives gray level i in blue, green and red, with the fourth byte 0.
    e[0] = e[1] = e[2] = static_cast<uint8_t>(i);
    e[3] = 0;
  }
  uint8_t* pixels = dib.data() + 40 + 1024;
  // Rows height/3 up to height/2 get their left half set to 0x10; for 400x200 that is rows 66 to
  // 99, columns 0 to 199.
  for (int y = height / 3; y < height / 2; ++y)
    std::fill_n(pixels + stride * static_cast<size_t>(y), width / 2, 0x10);
  return dib;
}

// A document with its code line and both gray images; it arrives a little after scanning is enabled, as a
// fed document does.
inline fake::FakeDocument Document(const std::string& codeLine, uint32_t delayMs = 30) {
  fake::FakeDocument d;
  d.codeLine = codeLine;
  d.frontDib = GrayDib();
  d.rearDib = GrayDib();
  d.statusWords = {{kStConnected | kStMicrReady | kStFrontReady | kStRearReady, 0}};
  d.delayMs = delayMs;
  return d;
}

class Qv600Test : public testing::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    // module_ receives the library handle, which TearDown frees. If the control interface is
    // missing, the ASSERT ends SetUp with control_ still null, which is why TearDown checks it.
    control_ = fake::LoadFakeControl(ZC_FAKE_DEVICE_LIBRARY, &module_);
    ASSERT_NE(control_, nullptr);
    control_->Reset();
    control_->SetIdentity(Qv630Identity());
    // The API's state is cleared after the library is reset and before the API is pointed at it,
    // so nothing from an earlier test carries over.
    ResetBackend();
    SetQv6LibraryFile(ZC_FAKE_DEVICE_LIBRARY);
    funcTableSetParamString(135, "NOINI");
    funcTableSetParamString(158, "200");
  }
  void TearDown() override {
    if (control_ != nullptr) control_->Reset();
    ResetBackend();
    // The API lets go of its copy of the library before this fixture's own handle is freed.
    UnloadQv6Library();
    platform::FreeLibrary(module_);
    ApiTest::TearDown();
  }
  static void ResetBackend() {
    ResetQv600ForTests();
    ResetDriverFileForTests();
    ResetLifecycleForTests();
  }
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : control_->CallLog())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  size_t Count(const std::string& prefix) const { return Calls(prefix).size(); }

  platform::ModuleHandle module_ = nullptr;
  fake::FakeQv6Control* control_ = nullptr;
};

}  // namespace zarn
