// The VEKQv5xx series' pure parts and command set: the status mapping (one row per bit), the gain clamps,
// head offset code, potentiometer and AGC verdicts, a short status block, the command table on the wire,
// and a boot-loader RM 70 / RM 70 KF taking its firmware records without a loader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "devicelib/models/later/tests/recording_view.h"
#include "identity/identity_block.h"
#include "qv6/vekqv5xx/vekqv5xx_status.h"
#include "sim/firmware_package_builder.h"
#include "transport/vendor_request.h"
#include "vekqv5xx_fixture.h"

namespace qv6::testing {
namespace {

using vekqv5xx::StatusInputs;

// One parameter row: the name becomes the test's suffix through the lambda after the value list,
// so each name must be unique and a valid identifier.
struct StatusRow {
  const char* name;
  StatusInputs in;
  uint32_t status;  // beyond 0x80000001
  uint32_t errors;
};

// Both sides are enabled and the event mode defaults to 0, so a row differs from "Nothing" only in
// the flag bits under test.
StatusInputs Flags(uint8_t s0, uint8_t s1, uint8_t s2, int eventMode = 0) {
  StatusInputs in;
  in.s0 = s0;
  in.s1 = s1;
  in.s2 = s2;
  in.eventMode = eventMode;
  in.frontEnabled = in.rearEnabled = true;
  return in;
}

class StatusMapping : public ::testing::TestWithParam<StatusRow> {};

// Each row lists only the status bits beyond the fixed 0x80000001 that is always OR'd in, while
// the error word is compared whole, so a row must name every error bit its input sets.
TEST_P(StatusMapping, BitGivesItsWordBits) {
  const StatusRow r = GetParam();
  const later::StatusWords w = vekqv5xx::ComposeStatusWords(r.in);
  EXPECT_EQ(w.status, 0x80000001u | r.status);
  EXPECT_EQ(w.errors, r.errors);
}

// All three flag bytes stay zero, so in event mode only the held flags and imagesFinal can produce
// a bit: a held MICR alone gives 0x100000, the same bit s2 0x10 gives in device mode.
StatusInputs Held(int eventMode, bool micr, bool front, bool rear, bool final) {
  StatusInputs in = Flags(0, 0, 0, eventMode);
  in.micrHeld = micr;
  in.frontHeld = front;
  in.rearHeld = rear;
  in.imagesFinal = final;
  return in;
}

// s2 0x1C carries both the samples bit and both image bits; in scan mode 3 that gives 0x100000 |
// 0x600000 = 0x700000 without s0 0x08, and nothing with it.
StatusInputs ModeThree(uint8_t s0) {
  StatusInputs in = Flags(s0, 0, 0x1C);
  in.scanMode = 3;
  return in;
}

// The error rows show the pairing: 0x20, 0x40 and 0x80 each set status 0x8 together with their own
// error bit 0x100, 0x2 or 0x80, while s0 0x08 alone sets nothing.
INSTANTIATE_TEST_SUITE_P(
    OneRowPerBit, StatusMapping,
    ::testing::Values(
        StatusRow{"Nothing", Flags(0, 0, 0), 0, 0}, StatusRow{"PowerOn", Flags(0x01, 0, 0), 0x2, 0},
        StatusRow{"ScanEnabled", Flags(0x02, 0, 0), 0x80, 0}, StatusRow{"Feeding", Flags(0x04, 0, 0), 0x4, 0},
        StatusRow{"DirectionAlone", Flags(0x08, 0, 0), 0, 0},
        StatusRow{"DeviceError", Flags(0x20, 0, 0), 0x8, 0x100},
        StatusRow{"InsertionError", Flags(0x40, 0, 0), 0x8, 0x2},
        StatusRow{"Jam", Flags(0x80, 0, 0), 0x8, 0x80}, StatusRow{"InkJet", Flags(0, 0x01, 0), 0x40, 0},
        StatusRow{"FeedSensor", Flags(0, 0x02, 0), 0x10, 0},
        StatusRow{"SyncSensor", Flags(0, 0x04, 0), 0x20, 0},
        StatusRow{"ExitSensor", Flags(0, 0x08, 0), 0x800, 0},
        StatusRow{"ModeSelect", Flags(0, 0x10, 0), 0x2000, 0},
        StatusRow{"PocketSensor", Flags(0, 0x20, 0), 0x4000, 0},
        StatusRow{"SamplesReady", Flags(0, 0, 0x10), 0x100000, 0},
        StatusRow{"ImagesReadyNeedsBothBits", Flags(0, 0, 0x04), 0, 0},
        StatusRow{"ImagesReady", Flags(0, 0, 0x0C), 0x600000, 0},
        StatusRow{"EventModeIgnoresTheDevice", Flags(0, 0, 0x1C, 1), 0, 0},
        StatusRow{"EventModeMicrHeld", Held(1, true, false, false, false), 0x100000, 0},
        StatusRow{"EventModeImagesNotFinal", Held(1, false, true, true, false), 0, 0},
        StatusRow{"EventModeImagesFinal", Held(1, false, true, true, true), 0x600000, 0},
        StatusRow{"ScanModeThreeWithDirection", ModeThree(0x08), 0, 0},
        StatusRow{"ScanModeThreeWithoutDirection", ModeThree(0), 0x700000, 0}),
    [](const ::testing::TestParamInfo<StatusRow>& p) { return std::string(p.param.name); });

// Gains are held to 10..1000: 5 gives 10, 1500 gives 1000, 250 passes through.
TEST(VekGain, ClampsCodesAndPotentiometer) {
  EXPECT_EQ(vekqv5xx::ClampGain(5), 10u);
  EXPECT_EQ(vekqv5xx::ClampGain(1500), 1000u);
  EXPECT_EQ(vekqv5xx::ClampGain(-1), 1000u);  // taken as unsigned
  EXPECT_EQ(vekqv5xx::ClampGain(250), 250u);
  // An offset of -1500 gives code 0x70 with magnitude 153, zero gives code 0x71 with magnitude 0,
  // and 30000 saturates the magnitude at 255.
  const auto offset = vekqv5xx::HeadOffsetCode(-1500);
  EXPECT_EQ(offset.code, 0x70);
  EXPECT_EQ(offset.magnitude, 153);
  const auto zero = vekqv5xx::HeadOffsetCode(0);
  EXPECT_EQ(zero.code, 0x71);
  EXPECT_EQ(zero.magnitude, 0);
  EXPECT_EQ(vekqv5xx::HeadOffsetCode(30000).magnitude, 255);
  // Potentiometer results: 128 at gain 100 stays 128, and 255 at gain 1000 drops to 0.
  EXPECT_EQ(vekqv5xx::Potentiometer(128, 100), 128);
  EXPECT_EQ(vekqv5xx::Potentiometer(128, 0), 255);  // a gain of 0 divides by no zero
  EXPECT_EQ(vekqv5xx::Potentiometer(255, 1000), 0);
}

TEST(VekGain, AgcVerdicts) {
  // Forty mid-scale samples, so only the runs written below can change the verdict.
  std::vector<uint16_t> samples(40, 0x8000);
  // The first four samples are never looked at.
  std::fill_n(samples.begin(), 4, 0xFFFF);
  // With only the four ignored samples at full scale, the verdict is 255 even though the gain
  // passed in is 100.
  EXPECT_EQ(vekqv5xx::RunAgc(samples, 100).gain, 255u);
  // Eleven full-scale samples that are counted give 0.
  std::fill_n(samples.begin() + 4, 11, 0xFFFF);
  EXPECT_EQ(vekqv5xx::RunAgc(samples, 100).gain, 0u);
  std::fill(samples.begin() + 4, samples.end(), 0x8000);
  // Eleven near-zero samples also give 0.
  std::fill_n(samples.begin() + 4, 11, 1);
  EXPECT_EQ(vekqv5xx::RunAgc(samples, 100).gain, 0u);
  std::fill(samples.begin() + 4, samples.end(), 0x8000);
  // Ten zero samples give no verdict, so the gain of 100 comes back.
  std::fill_n(samples.begin() + 4, 10, 0);
  EXPECT_EQ(vekqv5xx::RunAgc(samples, 100).gain, 100u);  // some clipping: unchanged
  // With nothing past the four ignored samples, the input gain of 300 comes back.
  EXPECT_EQ(vekqv5xx::RunAgc(std::span<const uint16_t>(samples).first(4), 300).gain, 300u);
}

// With a two-byte status block, only s0 0x01 (0x2) and s1 0x02 (0x10) count: 0x80000001 | 0x2 |
// 0x10 = 0x80000013. The 0x1C in the third byte, worth 0x700000 in the table above, never arrives,
// and that byte reads as 0.
TEST_F(VEKQv500Test, ShortStatusLeavesTheMissingFieldsZero) {
  device->SetFlags(0x01, 0x02, 0x1C);
  device->SetWord(4, 500);
  device->SetStatusLength(2);
  int status = 0, errors = 0;
  ASSERT_EQ(model->GetStatus(&status, &errors), 1);
  EXPECT_EQ(static_cast<uint32_t>(status), 0x80000013u);
  EXPECT_EQ(model->StatusByte(2), 0);
}

// Before any configuration, the length uses 300 as divisor: 3000 * 254 / 300 = 2540.
TEST_F(VEKQv500Test, LengthValidBeforeConfigurationDividesByNoZero) {
  device->SetFlags(0, 0, 0x04);
  device->SetWord(1, 3000);
  ASSERT_EQ(model->ReadStatusBlock(), 1);
  EXPECT_EQ(model->documentLength(), 3000u * 254 / 300);
}

// All three requests report success, yet the device records exactly one command, {0, 2, 0, 2}.
TEST_F(VEKQv500Test, CommandTableOnTheWire) {
  VEKQv500Commands commands(transport);
  DeviceCommandRequest request;
  request.opcode = 11;
  request.p = {1, 0, 0, 0, 0};
  EXPECT_EQ(commands.SendCommand(request), 1);
  request.opcode = 2;
  request.p = {0, 2, 9, 9, 9};
  EXPECT_EQ(commands.SendCommand(request), 1);
  request.opcode = 6;
  EXPECT_EQ(commands.SendCommand(request), 1);
  EXPECT_EQ(device->CommandsReceived(), (std::vector<std::vector<uint8_t>>{{0, 2, 0, 2}}));
}

// The loop runs twice, once per model, each on a freshly attached boot-loader device.
TEST_F(VEKQv500Test, BootLoaderTakesTheFirmwareRecordsWithoutALoader) {
  for (sim::Model which : {sim::Model::kRm70, sim::Model::kRm70Kf}) {
    Attach(which, sim::Firmware::kBootLoader);
    const std::string text =
        which == sim::Model::kRm70 ? "Orvisca Scanner RM 70" : "Orvisca Scanner RM 70 KF";
    VEKQv500Commands commands(transport);
    // Identify fills this 118-byte block, which CQv6Info then reads for model and version.
    std::array<uint8_t, 118> identity{};
    ASSERT_EQ(commands.Identify(identity.data(), identity.size()), 1);
    EXPECT_EQ(std::string(CQv6Info(identity.data(), identity.size()).model()), text);
    // Before the download, the boot loader reports 99.99.99.99.
    EXPECT_EQ(std::string(CQv6Info(identity.data(), identity.size()).version()), "99.99.99.99");
    // Firmware across the split: records above 0x3FFF first, the rest while the controller is held.
    const std::vector<uint8_t> image = sim::FirmwareImage("VEK Corp.", "2.1.0.0", 512);
    // Records start at 0x3F00 and cover 512 bytes, up to 0x40FF, so they straddle the 0x3FFF
    // split.
    ASSERT_EQ(commands.DownloadFirmware({}, sim::RecordList(0x3F00, image)), 1);
    EXPECT_EQ(device->FirmwareDownloads(), 1);
    // A successful download ends with the controller running again, and the identity then reports
    // the image's version.
    EXPECT_FALSE(device->CpuInReset());
    ASSERT_EQ(commands.Identify(identity.data(), identity.size()), 1);
    EXPECT_EQ(std::string(CQv6Info(identity.data(), identity.size()).model()), text);
    EXPECT_EQ(std::string(CQv6Info(identity.data(), identity.size()).version()), "2.1.0.0");
  }
}

// A controller release the driver fails after the firmware records: the download fails with the controller
// held in reset.
TEST_F(VEKQv500Test, FailedControllerReleaseFailsTheDownload) {
  const std::vector<uint8_t> image = sim::FirmwareImage("VEK Corp.", "2.1.0.0", 512);
  auto& registry = platform::driver::DeviceRegistry::Instance();
  Attach(sim::Model::kRm70, sim::Firmware::kBootLoader);
  // A clean run is traced first, so the controller release can be found by its position among the
  // recorded calls.
  registry.SetTraceEnabled(true, 1u << 16);
  ASSERT_EQ(VEKQv500Commands(transport).DownloadFirmware({}, sim::RecordList(0x3F00, image)), 1);
  const std::vector<uint32_t> releases = ControllerReleases(registry.Trace());
  // Exactly one release is expected, and its index is where the fault is aimed.
  ASSERT_EQ(releases.size(), 1u);
  for (platform::driver::FaultKind kind :
       {platform::driver::FaultKind::kFail, platform::driver::FaultKind::kNoAnswer}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // A fresh device for each fault kind, so the earlier successful download cannot count.
    Attach(sim::Model::kRm70, sim::Firmware::kBootLoader);
    platform::driver::Fault fault;
    fault.kind = kind;
    fault.on = platform::driver::CallKind::kControl;
    // Skipping that many control calls makes the fault land on the release itself, after every
    // firmware record has gone through.
    fault.skip = releases[0];
    registry.AddFault(sim::DefaultDeviceName(sim::Series::kVekQv5xx), fault);
    EXPECT_EQ(VEKQv500Commands(transport).DownloadFirmware({}, sim::RecordList(0x3F00, image)), 0);
    // With the release lost, the controller stays held and no download is counted.
    EXPECT_TRUE(device->CpuInReset());
    EXPECT_EQ(device->FirmwareDownloads(), 0);
  }
}

// The scanner takes a firmware record only on its side of the 0x3FFF split and in order: high records first,
// low ones only while the controller is held.
TEST_F(VEKQv500Test, FirmwareRecordsOnTheWrongSideOfTheSplitAreRefused) {
  Attach(sim::Model::kRm70, sim::Firmware::kBootLoader);
  const uint8_t byte = 0x5A;
  // Sends the single byte 0x5A as a record of the given type at the given address; a zero result
  // means the scanner refused it.
  const auto send = [&](uint16_t type, uint16_t address) {
    RequestRecord request;
    request.type = type;
    request.memoryValue = address;
    return transport.Send(&byte, 1, request);
  };
  // A one-byte write to 0xE600: 1 holds the controller, 0 releases it.
  const auto hold = [&](uint8_t value) {
    RequestRecord request;
    request.type = kRequestMemoryWrite;
    request.memoryValue = 0xE600;
    return transport.Send(&value, 1, request);
  };
  // A high record at 0x4000 is accepted while the controller runs, but at 0x3FFF it is below the
  // split and refused.
  EXPECT_NE(send(kRequestFirmwareHigh, 0x4000), 0);
  EXPECT_EQ(send(kRequestFirmwareHigh, 0x3FFF), 0);
  EXPECT_EQ(send(kRequestMemoryWrite, 0x3FFF), 0);  // the controller still runs
  ASSERT_NE(hold(1), 0);
  // Once the controller is held, low records up to 0x3FFF are accepted.
  EXPECT_NE(send(kRequestMemoryWrite, 0x3FFF), 0);
  EXPECT_NE(send(kRequestMemoryWrite, 0x0000), 0);
  // A low-type record above the split is refused.
  EXPECT_EQ(send(kRequestMemoryWrite, 0x4000), 0);
  EXPECT_EQ(send(kRequestFirmwareHigh, 0x4000), 0);  // after a low record
  EXPECT_NE(hold(0), 0);
  // After the release, a high record is accepted again because a new download begins.
  EXPECT_NE(send(kRequestFirmwareHigh, 0x4000), 0);  // a new download
}

// At connection "Loading configuration" stays shown once the configuration is loaded: it is never cleared.
TEST_F(VEKQv500Test, FirmwareUpdateLeavesTheConfigurationTextShown) {
  sim::WritePackage("RM70Firmware.bin", sim::StandardPackage("VEK Corporation", "1.0.0.0"));
  RecordingView view;
  // The package's version and company match the expected ones passed in.
  EXPECT_EQ(model->StartUp({"RM70Firmware.bin", "OK", "1.0.0.0", "VEK Corporation", &view}), 1);
  // "Loading configuration" is the only text the view receives.
  EXPECT_EQ(view.texts, (std::vector<std::string>{"Loading configuration"}));
  // Request types 64 through 68 each reach the device exactly once.
  for (uint16_t type = 64; type <= 68; ++type) EXPECT_EQ(Received(type).size(), 1u) << type;
  EXPECT_EQ(Commands(4).size(), 1u);
}

}  // namespace
}  // namespace qv6::testing

namespace qv6::testing {
namespace {

// Reads the whole file as one string; a file that cannot be opened yields an empty string.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(VEKQv500Test, ScanFileKeysAreClampedAndWrittenInTheirOrder) {
  // Out-of-range values are clamped: -1 gives gain 1000, mode 9 gives 3, and AGC 5 counts as on.
  WriteFile("scan.ini", "[QV600 CONFIG]\r\nMICR Gain (x0.01)=-1\r\nSCAN Mode=9\r\nMICR AGC=5\r\n");
  ASSERT_EQ(model->InitDeviceFromFile("scan.ini", nullptr), 1);
  EXPECT_EQ(model->baseGain(), 1000u);
  EXPECT_EQ(model->scanMode(), 3);
  EXPECT_TRUE(model->agc());

  WriteFile("fresh.ini", "[QV600 CONFIG]\r\nFrankerMode=2\r\nMICR Gain (x0.01)=5\r\n");
  ASSERT_EQ(model->InitDeviceFromFile("fresh.ini", nullptr), 1);
  EXPECT_EQ(model->baseGain(), 10u);
  // Loading a file with only the section header writes the defaults back into it, which is what
  // the following checks read.
  WriteFile("fresh.ini", "[QV600 CONFIG]\r\n");
  ASSERT_EQ(model->InitDeviceFromFile("fresh.ini", nullptr), 1);
  const std::string text = ReadText(dir_ / "fresh.ini");
  for (const char* absent : {"RS232", "DOUBLE FEED", "Feed Solenoid", "SORTER"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
  const std::vector<const char*> order = {"SCAN Mode=0",
                                          "FRONT_IMG",
                                          "MICR Spaces",
                                          "MICR Gain (x0.01)=100",
                                          "MICR AGC=0",
                                          "PRINTER Font 12dot",
                                          "FrankerComment=Mode:0=off,1=always,2=smart/MICR,3=ext",
                                          "FrankerMode=0",
                                          "FrankerSmartModeBadQtyAllowed=0"};
  // Each search starts at the previous match, so the keys must appear in the listed order; a key
  // that appears only earlier fails.
  size_t at = 0;
  for (const char* key : order) {
    const size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
}

}  // namespace
}  // namespace qv6::testing
