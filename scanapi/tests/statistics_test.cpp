// The statistics file: layout checked by an independent python struct reader, the run cycle, the counters,
// the exports and the guards against hostile files.
#include "zarn/statistics.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "platform/byte_order.h"
#include "testkit/support/full_disk.h"

namespace zarn {
namespace {

class FakeDevice : public StatisticsDevice {
 public:
  // Answers -1 without touching the outputs while fail is set; otherwise it reports serial and
  // documents, with the minutes always 12.
  int Serial(int, std::string& serialOut, int& documentsOut, int& minutesOut) override {
    if (fail) return -1;
    serialOut = serial;
    documentsOut = documents;
    minutesOut = 12;
    return 0;
  }
  // The document count that Serial reports; the statistics header keeps it as documentNumber at
  // offset 211 (77 in the first test, 90 after a changed count).
  int documents = 77;
  // A nonzero infoFailure is returned as-is before any text is filled in, so a failing call leaves
  // v, p and r as the caller had them.
  int Info(std::string& v, std::string& p, std::string& r) override {
    if (infoFailure != 0) return infoFailure;
    v = vendor;
    p = "QV630";
    r = "1.07";
    return 0;
  }
  // Every call one second later, so runs order by their InitTime.
  std::string Now() override {
    // tick 0 gives "2026:01:01 00:00:00" and tick 61 gives "00:01:01", so each stamp in a test is
    // distinct and later stamps sort after earlier ones.
    char buf[32];
    std::snprintf(buf, sizeof buf, "2026:01:01 00:%02d:%02d", tick / 60, tick % 60);
    ++tick;
    return buf;
  }
  // An empty string here means no folder is configured; the statistics file then goes to the
  // default folder.
  std::string ConfiguredFolder() override { return configured; }
  std::string serial = "SN1234";
  std::string vendor = "Vendor";
  std::string configured;
  bool fail = false;
  int infoFailure = 0;
  int tick = 0;
};

// Reads the whole file as bytes; a missing file gives an empty vector, because the unopened stream
// yields no characters.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Same read as ReadAll but as text, used to compare export listings byte for byte.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Runs the layout script through the shell with args appended unquoted, so callers quote arguments
// that hold spaces; the result is std::system's status, 0 when the script exits 0.
int Python(const std::string& args) {
  const std::string cmd = std::string("python3 ") + ZC_STAT_LAYOUT_SCRIPT + " " + args;
  return std::system(cmd.c_str());
}

// File is the statistics file for serial SN1234 when no folder is configured: the scratch folder
// plus "/SN1234.VEK".
class StatisticsTest : public testing::ApiTest {
 protected:
  std::string File() const { return dir_.Path() + "/SN1234.VEK"; }
  FakeDevice device_;
};

// A first Init for an unknown scanner writes one 7987-byte block: the scanner type at offset 8,
// the vendor text at 27 and the document count at 211, checked here and by the script's "new"
// mode.
TEST_F(StatisticsTest, NewScannerCreatesOneBlockWithItsFieldsInPlace) {
  StatisticsFile stats(&device_);
  ASSERT_EQ(stats.Init(kFamilyQv600), 0);
  EXPECT_EQ(Python("new " + File() + " SN1234"), 0);
  const auto bytes = ReadAll(File());
  ASSERT_EQ(bytes.size(), 7987u);
  EXPECT_EQ(platform::bytes::GetLe32(&bytes[8]), static_cast<uint32_t>(kFamilyQv600));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[27])), "Vendor");
  EXPECT_EQ(platform::bytes::GetLe32(&bytes[211]), 77u);
}

// Each StatisticsFile is one run (Init, counters, Save). Runs[4], runs[1], runs[2] and runs[3] are
// handed to the script, so the file keeps four runs and the fifth takes the slot of the first. The
// totals record sums all five: 5 gray1, 5 colour, 10 in all.
TEST_F(StatisticsTest, FiveRunsFillTheSlotsThenReplaceTheOldest) {
  std::vector<std::string> runs;
  for (int i = 0; i < 5; ++i) {
    StatisticsFile stats(&device_);
    ASSERT_EQ(stats.Init(kFamilyQv600), 0);
    // Taken right after Init, so each run's stamp comes from FakeDevice::Now and tells the script
    // which slot holds which run.
    runs.push_back(stats.Run().initTime);
    stats.Image(1);
    stats.Image(24);
    ASSERT_EQ(stats.Save(kFamilyQv600), 0);
  }
  EXPECT_EQ(
      Python("runs " + File() + " '" + runs[4] + "' '" + runs[1] + "' '" + runs[2] + "' '" + runs[3] + "'"),
      0);
  // The totals record starts right after the header; the run slots follow it.
  const StatRecord totals = DecodeStatRecord(ReadAll(File()).data() + kStatHeaderSize);
  EXPECT_EQ(totals.gray1Images, 5);
  EXPECT_EQ(totals.colorImages, 5);
  EXPECT_EQ(totals.totalImages, 10);
}

// A block whose apiVersion (900) is not this code's own is kept rather than overwritten: after
// Init the file holds a fresh block and the old one behind it, so the text export walks two blocks
// and still lists the old values.
TEST_F(StatisticsTest, ForeignVersionFileMovesBehindAFreshBlock) {
  // An older version's file: a valid block with another version number.
  std::vector<uint8_t> old(kStatBlockSize, 0);
  StatHeader h;
  h.statisticsLength = kStatBlockSize;
  h.currentStatistics = 4;
  h.apiVersion = 900;
  std::snprintf(h.serialNumber, sizeof h.serialNumber, "SN1234");
  EncodeStatHeader(h, old.data());
  StatRecord r;
  std::snprintf(r.initTime, sizeof r.initTime, "2001:02:03 04:05:06");
  r.gray1Images = 9;
  EncodeStatRecord(r, old.data() + kStatHeaderSize);
  const std::string oldFile = dir_.Path() + "/old.bin";
  // A second copy of the old block, given to the script to compare against the moved block.
  std::ofstream(oldFile, std::ios::binary).write(reinterpret_cast<const char*>(old.data()), old.size());
  std::ofstream(File(), std::ios::binary).write(reinterpret_cast<const char*>(old.data()), old.size());

  StatisticsFile stats(&device_);
  ASSERT_EQ(stats.Init(kFamilyQv600), 0);
  EXPECT_EQ(Python("foreign " + File() + " " + oldFile), 0);

  const std::string log = dir_.Path() + "/old.log";
  // The return value is the byte count walked, here two whole blocks.
  EXPECT_EQ(funcStatisticsToText(File().c_str(), kStatBlockSize, log.c_str()), 2 * kStatBlockSize);
  const std::string listing = Slurp(log);
  // The listing indents each field, pads the name to a fixed column and right-aligns numbers in
  // eight places.
  EXPECT_NE(listing.find("      VEKAPIVersion     =      900\n"), std::string::npos);
  EXPECT_NE(listing.find("      InitTime          = 2001:02:03 04:05:06\n"), std::string::npos);
  EXPECT_NE(listing.find("      Gray1Images       =        9\n"), std::string::npos);
}

// The counters one code hits, in the order noFeed, doubleFeed, paperJam, imageTooLong, other.
struct ErrorCase {
  // The code handed to Error.
  int code;
  std::array<int32_t, 5> counters;
};

// -216, -217, -220 and -607 each hit their own counter and -300 counts as other; -212, 0 and 5
// count nothing. Only an other error goes into errorRing, so word 0 holds the code only in the
// -300 case.
TEST_F(StatisticsTest, EachErrorCodeCountsOnlyItsOwnCounter) {
  for (const ErrorCase& c :
       {ErrorCase{-216, {1, 0, 0, 0, 0}}, ErrorCase{-217, {0, 1, 0, 0, 0}}, ErrorCase{-220, {0, 0, 1, 0, 0}},
        ErrorCase{-607, {0, 0, 0, 1, 0}}, ErrorCase{-300, {0, 0, 0, 0, 1}}, ErrorCase{-212, {0, 0, 0, 0, 0}},
        ErrorCase{0, {0, 0, 0, 0, 0}}, ErrorCase{5, {0, 0, 0, 0, 0}}}) {
    SCOPED_TRACE(c.code);
    StatisticsFile stats(&device_);
    ASSERT_EQ(stats.Init(kFamilyQv600), 0);
    stats.Error(c.code);
    const StatRecord& run = stats.Run();
    EXPECT_EQ(run.noFeedErrors, c.counters[0]);
    EXPECT_EQ(run.doubleFeedErrors, c.counters[1]);
    EXPECT_EQ(run.paperJamErrors, c.counters[2]);
    EXPECT_EQ(run.imageTooLongErrors, c.counters[3]);
    EXPECT_EQ(run.otherErrors, c.counters[4]);
    EXPECT_EQ(run.errorRing[0], c.counters[4] != 0 ? c.code : 0);
  }
}

// The ring has 32 words: -300 to -331 fill words 0 to 31, and the 33rd error, -999, wraps to word
// 0 over -300. otherErrors keeps counting past the ring's size, to 33.
TEST_F(StatisticsTest, OtherErrorsFillTheRingAndWrap) {
  StatisticsFile stats(&device_);
  ASSERT_EQ(stats.Init(kFamilyQv600), 0);
  for (int i = 0; i < 32; ++i) stats.Error(-300 - i);
  stats.Error(-999);  // the 33rd other error lands in word 0
  const StatRecord& run = stats.Run();
  EXPECT_EQ(run.otherErrors, 33);
  EXPECT_EQ(run.errorRing[0], -999);
  EXPECT_EQ(run.errorRing[1], -301);
  EXPECT_EQ(run.errorRing[31], -331);
}

// The counters one depth or status hits: colour, gray8, gray4, gray1, total; MICR3, MICR2, MICR1, MICR0.
TEST_F(StatisticsTest, EachImageDepthAndMicrStatusCountsOnlyItsOwnCounter) {
  struct ImageCase {
    int bits;
    std::array<int32_t, 5> counters;
  };
  // 24 bits counts as colour, 8 as gray8, 4 as gray4 and 1 as gray1; every depth, 16 included,
  // adds to the total.
  for (const ImageCase& c :
       {ImageCase{24, {1, 0, 0, 0, 1}}, ImageCase{8, {0, 1, 0, 0, 1}}, ImageCase{4, {0, 0, 1, 0, 1}},
        ImageCase{1, {0, 0, 0, 1, 1}}, ImageCase{16, {0, 0, 0, 0, 1}}}) {
    SCOPED_TRACE(c.bits);
    StatisticsFile stats(&device_);
    ASSERT_EQ(stats.Init(kFamilyQv600), 0);
    stats.Image(c.bits);
    const StatRecord& run = stats.Run();
    EXPECT_EQ((std::array<int32_t, 5>{run.colorImages, run.gray8Images, run.gray4Images, run.gray1Images,
                                      run.totalImages}),
              c.counters);
  }
  struct MicrCase {
    int status;
    std::array<int32_t, 4> counters;
  };
  // Status 3 goes to micr[0] down to status 0 at micr[3]; statuses outside 0..3, such as 7 or -1,
  // count nothing.
  for (const MicrCase& c :
       {MicrCase{3, {1, 0, 0, 0}}, MicrCase{2, {0, 1, 0, 0}}, MicrCase{1, {0, 0, 1, 0}},
        MicrCase{0, {0, 0, 0, 1}}, MicrCase{7, {0, 0, 0, 0}}, MicrCase{-1, {0, 0, 0, 0}}}) {
    SCOPED_TRACE(c.status);
    StatisticsFile stats(&device_);
    ASSERT_EQ(stats.Init(kFamilyQv600), 0);
    stats.Micr(c.status);
    const StatRecord& run = stats.Run();
    EXPECT_EQ((std::array<int32_t, 4>{run.micr[0], run.micr[1], run.micr[2], run.micr[3]}), c.counters);
  }
  StatisticsFile stats(&device_);
  ASSERT_EQ(stats.Init(kFamilyQv600), 0);
  // Values outside 0..255 are dropped: -1 and 256 change nothing, so 255 and 0 each end at 1.
  stats.Density(-1);
  stats.Density(256);
  stats.Density(255);
  stats.Density(0);
  stats.Endorse();
  EXPECT_EQ(stats.Run().density[255], 1);
  EXPECT_EQ(stats.Run().density[0], 1);
  EXPECT_EQ(stats.Run().endorsePrints, 1);
}

// The file layout written down by hand, byte offsets as the file has them, apart from the writer's field
// list: every field gets its own value, and each must sit at its offset (and decode from there).
struct IntAt {
  // Byte offset of a 32-bit little-endian field.
  size_t offset;
  int32_t value;
};
// A text field of size bytes: text followed by NUL padding up to size.
struct TextAt {
  size_t offset;
  size_t size;
  std::string text;
};

// Each integer has four distinct bytes, so a shifted offset or a swapped byte order shows as a
// wrong value. The texts run back to back: apiDate 16 to 27, vendor 27 to 59, product 59 to 91,
// release 91 to 123, initDate 123 to 143, serial 143 to 211, then the integers from 211.
TEST_F(StatisticsTest, HeaderFieldsSitAtTheirOffsets) {
  StatHeader h;
  h.statisticsLength = 0x01020304;
  h.currentStatistics = 0x05060708;
  h.scannerType = 0x090A0B0C;
  h.apiVersion = -2;
  std::snprintf(h.apiDate, sizeof h.apiDate, "2009:07:11");
  // 31 characters fill the 32-byte vendor field up to its terminator, so a field written one byte
  // too wide would spill into product at 59.
  std::snprintf(h.vendor, sizeof h.vendor, "%s", std::string(31, 'V').c_str());
  std::snprintf(h.product, sizeof h.product, "PRODUCT");
  std::snprintf(h.release, sizeof h.release, "REL");
  std::snprintf(h.initDate, sizeof h.initDate, "2026:12:11 10:09:08");
  // 67 characters fill the 68-byte serial field, which ends exactly where documentNumber starts at
  // 211.
  std::snprintf(h.serialNumber, sizeof h.serialNumber, "%s", std::string(67, 'S').c_str());
  h.documentNumber = 0x11223344;
  h.runTime = 0x55667788;
  const IntAt ints[] = {{0, 0x01020304},   {4, 0x05060708},   {8, 0x090A0B0C}, {12, -2},
                        {211, 0x11223344}, {215, 0x55667788}, {219, 0},        {223, 0}};
  const TextAt texts[] = {
      {16, 11, "2009:07:11"}, {27, 32, std::string(31, 'V')},   {59, 32, "PRODUCT"},
      {91, 32, "REL"},        {123, 20, "2026:12:11 10:09:08"}, {143, 68, std::string(67, 'S')}};
  // 0xEE fills the buffer beforehand and runs 8 bytes past the header, so any byte written past
  // kStatHeaderSize is seen.
  std::vector<uint8_t> bytes(kStatHeaderSize + 8, 0xEE);
  EncodeStatHeader(h, bytes.data());
  EXPECT_EQ(bytes[kStatHeaderSize], 0xEE);  // nothing written past the header
  for (const IntAt& f : ints)
    EXPECT_EQ(static_cast<int32_t>(platform::bytes::GetLe32(&bytes[f.offset])), f.value) << f.offset;
  for (const TextAt& f : texts) {
    std::string field(reinterpret_cast<const char*>(&bytes[f.offset]), f.size);
    EXPECT_EQ(field, f.text + std::string(f.size - f.text.size(), '\0')) << f.offset;
  }
  const StatHeader back = DecodeStatHeader(bytes.data());
  EXPECT_EQ(back.statisticsLength, 0x01020304);
  EXPECT_EQ(back.scannerType, 0x090A0B0C);
  EXPECT_EQ(back.documentNumber, 0x11223344);
  EXPECT_EQ(back.runTime, 0x55667788);
  EXPECT_EQ(std::string(back.serialNumber), std::string(67, 'S'));
  EXPECT_STREQ(back.initDate, "2026:12:11 10:09:08");
}

// The record layout: two 24-byte times, counters from 48, zero words at 72 and 76, the 32-word
// error ring from 100 (word 31 at 100 + 4*31 = 224), zero words from 228, micr from 240, density
// from 272 (entry 255 at 272 + 4*255 = 1292) and imageQual from 1296 (entry 63 at 1548).
TEST_F(StatisticsTest, RecordFieldsSitAtTheirOffsets) {
  StatRecord r;
  std::snprintf(r.initTime, sizeof r.initTime, "2026:01:02 03:04:05");
  std::snprintf(r.exitTime, sizeof r.exitTime, "2026:06:07 08:09:10");
  r.colorImages = 101;
  r.gray8Images = 102;
  r.gray4Images = 103;
  r.gray1Images = 104;
  r.totalImages = 105;
  r.endorsePrints = 106;
  r.noFeedErrors = 107;
  r.doubleFeedErrors = 108;
  r.paperJamErrors = 109;
  r.imageTooLongErrors = 110;
  r.otherErrors = 111;
  for (int i = 0; i < 32; ++i) r.errorRing[i] = -1000 - i;
  for (int i = 0; i < 4; ++i) r.micr[i] = 200 + i;
  for (int i = 0; i < 256; ++i) r.density[i] = 3000 + i;
  for (int i = 0; i < 64; ++i) r.imageQual[i] = -4000 - i;
  const IntAt ints[] = {{48, 101}, {52, 102},    {56, 103},    {60, 104},    {64, 105},     {68, 106},
                        {72, 0},   {76, 0},      {80, 107},    {84, 108},    {88, 109},     {92, 110},
                        {96, 111}, {100, -1000}, {104, -1001}, {224, -1031}, {228, 0},      {232, 0},
                        {236, 0},  {240, 200},   {244, 201},   {248, 202},   {252, 203},    {256, 0},
                        {268, 0},  {272, 3000},  {276, 3001},  {1292, 3255}, {1296, -4000}, {1548, -4063}};
  // The 0xEE tail byte catches a write past kStatRecordSize.
  std::vector<uint8_t> bytes(kStatRecordSize + 8, 0xEE);
  EncodeStatRecord(r, bytes.data());
  EXPECT_EQ(bytes[kStatRecordSize], 0xEE);
  for (const IntAt& f : ints)
    EXPECT_EQ(static_cast<int32_t>(platform::bytes::GetLe32(&bytes[f.offset])), f.value) << f.offset;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[0]), 24),
            std::string("2026:01:02 03:04:05") + std::string(5, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[24]), 24),
            std::string("2026:06:07 08:09:10") + std::string(5, '\0'));
  // Decoding reads each field from its own offset too.
  std::vector<uint8_t> hand(kStatRecordSize, 0);
  // The buffer is built by hand from the table rather than by EncodeStatRecord, so a decoder that
  // read from the encoder's wrong offsets would still fail here.
  for (const IntAt& f : ints) platform::bytes::PutLe32(&hand[f.offset], static_cast<uint32_t>(f.value));
  const StatRecord back = DecodeStatRecord(hand.data());
  EXPECT_EQ(
      (std::array<int32_t, 11>{back.colorImages, back.gray8Images, back.gray4Images, back.gray1Images,
                               back.totalImages, back.endorsePrints, back.noFeedErrors, back.doubleFeedErrors,
                               back.paperJamErrors, back.imageTooLongErrors, back.otherErrors}),
      (std::array<int32_t, 11>{101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111}));
  EXPECT_EQ(back.errorRing[1], -1001);
  EXPECT_EQ(back.errorRing[31], -1031);
  EXPECT_EQ((std::array<int32_t, 4>{back.micr[0], back.micr[1], back.micr[2], back.micr[3]}),
            (std::array<int32_t, 4>{200, 201, 202, 203}));
  EXPECT_EQ(back.density[1], 3001);
  EXPECT_EQ(back.density[255], 3255);
  EXPECT_EQ(back.imageQual[63], -4063);
}

// Totals read back from a file may be anywhere in their 32 bits; adding the run must not wrap them.
TEST_F(StatisticsTest, TotalsFromTheFileStopAtTheEndsOfTheirCounters) {
  // Stored totals sit at or near the ends of the int32 range, and each one gets at least one more
  // count from the run, so every addition has to stop at INT32_MAX instead of wrapping.
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  {
    StatisticsFile stats(&device_);
    ASSERT_EQ(stats.Init(kFamilyQv600), 0);
  }
  // The file as the first run's Init left it; that run ends without Save, so the totals are still
  // the fresh block's.
  auto bytes = ReadAll(File());
  uint8_t* totals = bytes.data() + kStatHeaderSize;
  const IntAt stored[] = {{48, kMax}, {52, kMax - 1}, {56, kMin},  {60, 808466992},
                          {88, kMax}, {96, kMax},     {240, kMax}, {272 + 4 * 7, kMax}};
  // Patches the stored totals in place and rewrites the whole file, so the next Init reads these
  // values back.
  for (const IntAt& f : stored) platform::bytes::PutLe32(totals + f.offset, static_cast<uint32_t>(f.value));
  std::ofstream(File(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  StatisticsFile stats(&device_);
  ASSERT_EQ(stats.Init(kFamilyQv600), 0);
  // Adds two colour, three gray8, one gray4 and one gray1 image, so colour and gray8 go past
  // INT32_MAX while gray4 climbs from INT32_MIN to INT32_MIN + 1.
  for (int bits : {24, 24, 8, 8, 8, 4, 1}) stats.Image(bits);
  stats.Error(-220);
  stats.Error(-300);
  stats.Micr(3);
  stats.Density(7);
  ASSERT_EQ(stats.Save(kFamilyQv600), 0);
  const StatRecord t = DecodeStatRecord(ReadAll(File()).data() + kStatHeaderSize);
  EXPECT_EQ(t.colorImages, kMax);
  EXPECT_EQ(t.gray8Images, kMax);
  EXPECT_EQ(t.gray4Images, kMin + 1);
  EXPECT_EQ(t.gray1Images, 808466993);
  EXPECT_EQ(t.paperJamErrors, kMax);
  EXPECT_EQ(t.otherErrors, kMax);
  EXPECT_EQ(t.micr[0], kMax);
  EXPECT_EQ(t.density[7], kMax);
  // MAX + MAX + (MIN + 1) + 808466993, added in that order, each step held within 32 bits.
  EXPECT_EQ(t.totalImages, static_cast<int32_t>(int64_t{kMax} + (kMin + 1) + 808466993));
}

// Once a run is saved, a second Save still returns 0 but leaves the file byte for byte as it was.
TEST_F(StatisticsTest, SecondSaveInOneRunWritesNothing) {
  StatisticsFile stats(&device_);
  ASSERT_EQ(stats.Init(kFamilyQv600), 0);
  stats.Image(8);
  ASSERT_EQ(stats.Save(kFamilyQv600), 0);
  const auto first = ReadAll(File());
  EXPECT_EQ(stats.Save(kFamilyQv600), 0);
  EXPECT_EQ(ReadAll(File()), first);
}

TEST_F(StatisticsTest, SerialBecomesASafeFileName) {
  // The literal is split after \x01 so the hex escape cannot take the following E as another
  // digit; '/', '\\', ':' and the control byte each become '_'.
  EXPECT_EQ(StatisticsFileName("A/B\\C:D\x01"
                               "E"),
            "A_B_C_D_E.VEK");
  // The serial part of the name is cut to 67 characters before ".VEK" is added.
  EXPECT_EQ(StatisticsFileName(std::string(100, 'x')), std::string(67, 'x') + ".VEK");
  // "../" becomes ".._", so with the cut to 67 the name is ".._" plus 64 z, and the file stays
  // inside the scratch folder.
  device_.serial = "../" + std::string(200, 'z');
  StatisticsFile stats(&device_);
  ASSERT_EQ(stats.Init(kFamilyQv600), 0);
  EXPECT_EQ(ReadAll(dir_.Path() + "/.._" + std::string(64, 'z') + ".VEK").size(), 7987u);
}

TEST_F(StatisticsTest, TheConfiguredFolderHoldsTheFileForInitAndSave) {
  struct Case {
    const char* name;
    const char* folder;  // under the scratch folder; empty: none configured
    bool made;
    const char* expected;  // where the file ends up
  };
  // A trailing backslash on the folder is accepted; a configured folder that does not exist falls
  // back to the default place, as does an empty setting.
  for (const Case& c : {Case{"Configured", "stats", true, "stats/SN1234.VEK"},
                        Case{"ConfiguredWithSeparator", "stats\\", true, "stats/SN1234.VEK"},
                        Case{"MissingFolderFallsBack", "none", false, "SN1234.VEK"},
                        Case{"NoneConfigured", "", false, "SN1234.VEK"}}) {
    // Clears what the previous case left, so each case finds only its own file.
    std::filesystem::remove_all(dir_.Path() + "/stats");
    std::filesystem::remove(dir_.Path() + "/SN1234.VEK");
    if (c.made) std::filesystem::create_directories(dir_.Path() + "/stats");
    device_.configured = c.folder[0] != '\0' ? dir_.Path() + "/" + c.folder : "";
    StatisticsFile stats(&device_);
    ASSERT_EQ(stats.Init(kFamilyQv600), 0) << c.name;
    stats.Image(8);
    ASSERT_EQ(stats.Save(kFamilyQv600), 0) << c.name;
    const std::vector<uint8_t> file = ReadAll(dir_.Path() + "/" + c.expected);
    ASSERT_EQ(file.size(), static_cast<size_t>(kStatBlockSize)) << c.name;
    // The first run slot follows the totals record; the one gray8 image shows that Save wrote to
    // the same file that Init made.
    EXPECT_EQ(DecodeStatRecord(file.data() + kStatHeaderSize + kStatRecordSize).gray8Images, 1) << c.name;
    EXPECT_EQ(std::filesystem::exists(dir_.Path() + "/SN1234.VEK"), std::string(c.expected) == "SN1234.VEK")
        << c.name;
  }
}

// When Serial fails at Save time, Save still returns 0, writes to the file named at Init, and
// keeps Init's document count of 77.
TEST_F(StatisticsTest, SaveKeepsTheStartsSerialWhenTheScannerNoLongerAnswers) {
  StatisticsFile stats(&device_);
  ASSERT_EQ(stats.Init(kFamilyQv600), 0);
  stats.Image(1);
  device_.fail = true;
  ASSERT_EQ(stats.Save(kFamilyQv600), 0);
  const std::vector<uint8_t> file = ReadAll(File());
  ASSERT_EQ(file.size(), static_cast<size_t>(kStatBlockSize));
  EXPECT_EQ(DecodeStatHeader(file.data()).documentNumber, 77);
  EXPECT_EQ(DecodeStatRecord(file.data() + kStatHeaderSize + kStatRecordSize).gray1Images, 1);
}

// Save takes the new document count (90) only when the serial reported at Save matches the one
// from Init; with "OTHER" the count stays 77, and the file is still SN1234.VEK.
TEST_F(StatisticsTest, SaveTakesTheCountersOfTheSameScannerOnly) {
  for (const bool same : {true, false}) {
    std::filesystem::remove(File());
    device_.serial = "SN1234";
    device_.documents = 77;
    StatisticsFile stats(&device_);
    ASSERT_EQ(stats.Init(kFamilyQv600), 0);
    device_.documents = 90;
    if (!same) device_.serial = "OTHER";
    ASSERT_EQ(stats.Save(kFamilyQv600), 0);
    EXPECT_EQ(DecodeStatHeader(ReadAll(File()).data()).documentNumber, same ? 90 : 77);
  }
}

TEST_F(StatisticsTest, FailuresGiveTheirCodes) {
  device_.fail = true;
  StatisticsFile stats(&device_);
  // A Serial failure at Init gives -126.
  EXPECT_EQ(stats.Init(kFamilyQv600), -126);
  device_.fail = false;
  // Save without a started run has no file to write.
  StatisticsFile unstarted(&device_);
  EXPECT_EQ(unstarted.Save(kFamilyQv600), -707);
  // A short file is a short read.
  std::ofstream(File(), std::ios::binary) << "short";
  EXPECT_EQ(stats.Init(kFamilyQv600), -708);
  // A missing file gives -1 from the text export.
  EXPECT_EQ(funcStatisticsToText((dir_.Path() + "/none.VEK").c_str(), 0, "x.log"), -1);
}

// A first start that fails leaves no file behind, so the next start makes the file as a new scanner's: an
// empty or partial file would refuse every later start with a short read. An empty file that such a start
// left before counts as none.
TEST_F(StatisticsTest, AFailedFirstStartBlocksNoLaterStart) {
  struct Case {
    const char* name;
    int infoFailure;   // the scanner's texts cannot be read
    rlim_t diskRoom;   // 0: room enough
    bool emptyBefore;  // an empty file is there at the start
    int result;
  };
  // A failing Info's code comes back unchanged from Init; running out of disk room gives -709,
  // whether or not an empty file was there before.
  for (const Case& c :
       {Case{"TextsUnreadable", -643, 0, false, -643}, Case{"DiskFull", 0, 4096, false, -709},
        Case{"DiskFullOverAnEmptyFile", 0, 4096, true, -709}, Case{"EmptyFileLeftBefore", 0, 0, true, 0}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(File());
    if (c.emptyBefore) std::ofstream(File(), std::ios::binary).flush();
    device_.infoFailure = c.infoFailure;
    {
      // The disk limit exists only inside this block, so the retry below runs without it.
      std::optional<testkit::FullDisk> full;
      if (c.diskRoom != 0) full.emplace(c.diskRoom);
      StatisticsFile stats(&device_);
      EXPECT_EQ(stats.Init(kFamilyQv600), c.result);
    }
    if (c.result != 0) {
      // After a failed start the file is either absent or empty.
      EXPECT_EQ(std::filesystem::exists(File()) ? std::filesystem::file_size(File()) : 0u, 0u);
      device_.infoFailure = 0;
      StatisticsFile stats(&device_);
      ASSERT_EQ(stats.Init(kFamilyQv600), 0);
    }
    const std::vector<uint8_t> file = ReadAll(File());
    ASSERT_EQ(file.size(), static_cast<size_t>(kStatBlockSize));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[27])), "Vendor");
    EXPECT_NE(DecodeStatRecord(file.data() + kStatHeaderSize).initTime[0], '\0');
    // Only the statistics file remains in the scratch folder.
    EXPECT_EQ(dir_.Entries(), 1u);  // no temporary file left over
  }
}

TEST_F(StatisticsTest, ExportsRejectLengthsThatCannotBeWalked) {
  struct Case {
    const char* name;
    int32_t length;
  };
  // Each length is one that walking blocks cannot handle: zero, negative, 226 (shorter than a
  // header), one past a block, or the int32 maximum. Both exports give -708 for every one of them.
  for (const Case& c : {Case{"zero", 0}, Case{"negative", -5}, Case{"below header", 226},
                        Case{"past end", kStatBlockSize + 1}, Case{"huge", 0x7fffffff}}) {
    std::vector<uint8_t> block(kStatBlockSize, 0);
    StatHeader h;
    h.statisticsLength = c.length;
    EncodeStatHeader(h, block.data());
    std::ofstream(File(), std::ios::binary).write(reinterpret_cast<const char*>(block.data()), block.size());
    EXPECT_EQ(funcStatisticsToText(File().c_str(), 0, "x.log"), -708) << c.name;
    EXPECT_EQ(funcStatisticsToXML(File().c_str(), "x.xml"), -708) << c.name;
  }
}

TEST_F(StatisticsTest, ExportsMatchGoldenAndXmlIsWellFormed) {
  // The vendor text holds '&', '<' and '>', so the XML export has to escape them to stay well
  // formed.
  device_.vendor = "A&B <Co>";
  StatisticsFile stats(&device_);
  ASSERT_EQ(stats.Init(kFamilyQv600), 0);
  stats.Image(1);
  stats.Error(-217);
  stats.Error(-401);
  stats.Density(10);
  ASSERT_EQ(stats.Save(kFamilyQv600), 0);

  const std::string xml = dir_.Path() + "/stats.xml";
  // One block walked, so the return value is kStatBlockSize.
  EXPECT_EQ(funcStatisticsToXML(File().c_str(), xml.c_str()), kStatBlockSize);
  EXPECT_EQ(std::system(("xmllint --noout " + xml).c_str()), 0);
  EXPECT_NE(Slurp(xml).find("A&amp;B &lt;Co&gt;"), std::string::npos);

  const std::string log = "stats.log";
  // The names are relative, so they resolve against the current directory.
  EXPECT_EQ(funcStatisticsToText("SN1234.VEK", 0, log.c_str()), kStatBlockSize);
  EXPECT_EQ(Slurp(log), Slurp(std::string(ZC_STAT_GOLDEN_DIR) + "/stats_text.golden"));
  // The text export also leaves the same listing in "Stat.log".
  EXPECT_EQ(Slurp("Stat.log"), Slurp(log));
}

}  // namespace
}  // namespace zarn
