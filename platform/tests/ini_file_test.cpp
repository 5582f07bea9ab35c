// The private-profile functions on real files: defaults, truncation, lists, names and rewrites.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <thread>

#include "platform/ini.h"
#include "platform/paths.h"
#include "testkit/support/scratch_dir.h"

namespace platform {
namespace {

class PlatformIniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFolders();
    SetFolder(Folder::kWindows, dir_.Path());
    dir_.Write("Settings.INI",
               "[Timer Polling]\r\nT.Poll(msec)=abc\r\nT.Check(msec)=\r\nLong=0123456789\r\n"
               "[Log]\r\nLOG Messages= 25 \r\nNegative=-40\r\n");
  }
  void TearDown() override { ResetFolders(); }

  std::string Ini() const { return dir_ / "Settings.INI"; }

  testkit::ScratchDir dir_{"zcplat"};
};

TEST_F(PlatformIniFileTest, StringReaderDefaultsAndTruncation) {
  char buf[16];
  struct Case {
    const char* file;
    const char* section;
    const char* key;
    const char* def;
    uint32_t size;
    const char* expected;
  } cases[] = {
      {"settings.ini", "LOG", "log messages", "x", 8, "25"},  // bare name, any case, in the Windows folder
      {"settings.ini", "Timer Polling", "Long", "x", 8, "0123456"},  // cut to size - 1
      {"settings.ini", "Timer Polling", "Long", "x", 1, ""},
      {"settings.ini", "Timer Polling", "T.Check(msec)", "d", 8, ""},  // an empty value is a value
      {"settings.ini", "Log", "Missing", "dflt", 8, "dflt"},
      {"settings.ini", "Log", "Missing", nullptr, 8, ""},          // null default reads as ""
      {"settings.ini", "Log", "Missing", "0123456789", 4, "012"},  // defaults are cut too
      {"absent.ini", "Log", "LOG Messages", "d", 8, "d"},
      {"NOINI", "Log", "LOG Messages", "d", 8, "d"},
  };
  for (const Case& c : cases) {
    std::memset(buf, '#', sizeof buf);
    const uint32_t n = GetPrivateProfileStringA(c.section, c.key, c.def, buf, c.size, c.file);
    EXPECT_STREQ(buf, c.expected) << c.key;
    EXPECT_EQ(n, std::strlen(c.expected)) << c.key;
    EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer for " << c.key;
  }
  EXPECT_EQ(GetPrivateProfileStringA("Log", "LOG Messages", "d", nullptr, 8, "settings.ini"), 0u);
  EXPECT_EQ(GetPrivateProfileStringA("Log", "LOG Messages", "d", buf, 0, "settings.ini"), 0u);
}

TEST_F(PlatformIniFileTest, IntReader) {
  struct Case {
    const char* section;
    const char* key;
    int32_t expected;
  } cases[] = {
      {"Timer Polling", "T.Poll(msec)", 0},    // non-numeric -> 0, not the default
      {"Timer Polling", "T.Check(msec)", 77},  // empty value -> default
      {"Timer Polling", "Missing", 77},
      {"Log", "LOG Messages", 25},
      {"Log", "Negative", -40},
      {"No Section", "x", 77},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, 77, "SETTINGS.ini"), c.expected) << c.key;
  }
  EXPECT_EQ(GetPrivateProfileIntA("Log", "LOG Messages", 77, nullptr), 77);  // the empty default profile
  // The same rule on the document of one look at the file, under the same name rules.
  int looks = 0;
  ReadProfile("SETTINGS.ini", [&](const IniDocument& d) {
    ++looks;
    for (const Case& c : cases) EXPECT_EQ(ProfileInt(d, c.section, c.key, 77), c.expected) << c.key;
  });
  for (const char* absent : {static_cast<const char*>(nullptr), "absent.ini"}) {
    ReadProfile(absent, [&](const IniDocument& d) {
      ++looks;
      EXPECT_TRUE(d.SectionNames().empty());
    });
  }
  EXPECT_EQ(looks, 3);
}

TEST_F(PlatformIniFileTest, Lists) {
  char buf[64];
  // Section reader: lines NUL-terminated plus a final NUL.
  uint32_t n = GetPrivateProfileSectionA("log", buf, sizeof buf, "settings.ini");
  EXPECT_EQ(std::string(buf, n + 1), std::string("LOG Messages=25\0Negative=-40\0\0", 30));
  // Cut: ends in two NULs and returns size - 2.
  n = GetPrivateProfileSectionA("log", buf, 10, "settings.ini");
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(std::string(buf, 10), std::string("LOG Mess\0\0", 10));
  // Missing section: an empty list.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(GetPrivateProfileSectionA("none", buf, sizeof buf, "settings.ini"), 0u);
  EXPECT_EQ(buf[0], '\0');
  // Null key lists the key names, null section the section names.
  n = GetPrivateProfileStringA("timer polling", nullptr, "d", buf, sizeof buf, "settings.ini");
  EXPECT_EQ(std::string(buf, n + 1), std::string("T.Poll(msec)\0T.Check(msec)\0Long\0\0", 33));
  n = GetPrivateProfileStringA(nullptr, nullptr, "d", buf, sizeof buf, "settings.ini");
  EXPECT_EQ(std::string(buf, n + 1), std::string("Timer Polling\0Log\0\0", 19));
}

TEST_F(PlatformIniFileTest, WriterKeepsOtherLinesAndCreatesFiles) {
  const std::string before = dir_.Read("Settings.INI");
  ASSERT_TRUE(WritePrivateProfileStringA("LOG", "log messages", "10", "settings.ini"));
  std::string expected = before;
  expected.replace(expected.find("LOG Messages= 25 "), 17, "LOG Messages=10");
  EXPECT_EQ(dir_.Read("Settings.INI"), expected);  // the existing file, under its own spelling

  ASSERT_TRUE(WritePrivateProfileStringA("Log", "Added", "1", "settings.ini"));
  ASSERT_TRUE(WritePrivateProfileStringA("New", "K", "v", "settings.ini"));
  expected.replace(expected.find("Negative=-40\r\n"), 14, "Negative=-40\r\nAdded=1\r\n");
  expected += "[New]\r\nK=v\r\n";
  EXPECT_EQ(dir_.Read("Settings.INI"), expected);
  EXPECT_EQ(GetPrivateProfileIntA("new", "k", 5, "settings.ini"), 0);  // the cache saw the write

  ASSERT_TRUE(WritePrivateProfileStringA("Log", "Added", nullptr, "settings.ini"));
  ASSERT_TRUE(WritePrivateProfileStringA("Timer Polling", nullptr, nullptr, "settings.ini"));
  EXPECT_EQ(dir_.Read("Settings.INI"), "[Log]\r\nLOG Messages=10\r\nNegative=-40\r\n[New]\r\nK=v\r\n");

  // A missing file is created with CR LF line ends; a file in a subfolder goes through the path layer.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "v", (dir_.Path() + "\\Fresh.ini").c_str()));
  EXPECT_EQ(dir_.Read("Fresh.ini"), "[S]\r\nK=v\r\n");
  // A name of all the 255 characters a file name may have is written and rewritten as well.
  const std::string longest = std::string(251, 'i') + ".ini";
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "v", (dir_.Path() + "\\" + longest).c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "w", (dir_.Path() + "\\" + longest).c_str()));
  EXPECT_EQ(dir_.Read(longest), "[S]\r\nK=w\r\n");
  // Deleting from a missing file creates nothing.
  EXPECT_TRUE(WritePrivateProfileStringA("S", "K", nullptr, "none.ini"));
  EXPECT_FALSE(dir_.Exists("none.ini"));
}

TEST_F(PlatformIniFileTest, WriterFailures) {
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "K", "v", "settings.ini"));
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "v", nullptr));
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "v", (dir_.Path() + "/no/such/folder.ini").c_str()));
  ASSERT_EQ(::mkdir((dir_ / "adir.ini").c_str(), 0700), 0);
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "v", "adir.ini"));  // never replaces what it cannot read
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 3, "adir.ini"), 3);
}

TEST_F(PlatformIniFileTest, OutsideChangeIsSeen) {
  EXPECT_EQ(GetPrivateProfileIntA("Log", "LOG Messages", 0, "settings.ini"), 25);
  // Same size, so only the modification time tells the change.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dir_.Write("Settings.INI", "[Log]\r\nLOG Messages= 26 \r\nNegative=-40\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("Log", "LOG Messages", 0, "settings.ini"), 26);
}

// Changes the cache must not miss although the size stays and the modification time keeps its second: a
// key renamed in place (only the nanoseconds differ), then the file replaced by another with the very same
// time (only the inode differs).
TEST_F(PlatformIniFileTest, SameSizeChangeInTheSameSecondIsSeen) {
  auto mtime = [this] {
    struct stat st {};
    EXPECT_EQ(::stat((dir_ / "change.ini").c_str(), &st), 0);
    return st.st_mtim;
  };
  auto setMtime = [](const std::string& path, timespec t) {
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  dir_.Write("change.ini", "[S]\r\nAB=1\r\n");
  timespec t = mtime();
  t.tv_nsec = 100;
  setMtime(dir_ / "change.ini", t);
  EXPECT_EQ(GetPrivateProfileIntA("S", "AB", 0, "change.ini"), 1);

  dir_.Write("change.ini", "[S]\r\nA=12\r\n");
  t.tv_nsec = 200;
  setMtime(dir_ / "change.ini", t);
  EXPECT_EQ(GetPrivateProfileIntA("S", "AB", 0, "change.ini"), 0);
  EXPECT_EQ(GetPrivateProfileIntA("S", "A", 0, "change.ini"), 12);

  dir_.Write("other.ini", "[S]\r\nB=34\r\n");
  setMtime(dir_ / "other.ini", t);
  ASSERT_EQ(::rename((dir_ / "other.ini").c_str(), (dir_ / "change.ini").c_str()), 0);
  EXPECT_EQ(mtime().tv_nsec, 200);
  EXPECT_EQ(GetPrivateProfileIntA("S", "A", 0, "change.ini"), 0);
  EXPECT_EQ(GetPrivateProfileIntA("S", "B", 0, "change.ini"), 34);
}

// In-place rewrites of the same size that the file's times alone do not tell: one that puts the old
// modification time back (as a copy that keeps times does), and quick ones that, where the kernel stamps
// files from its coarse clock, fall within one tick.
TEST_F(PlatformIniFileTest, InPlaceRewritesKeepingTheTimesAreSeen) {
  const std::string path = dir_ / "kept.ini";
  const timespec old{::time(nullptr) - 3600, 0};
  const timespec times[2] = {old, old};
  dir_.Write("kept.ini", "[S]\r\nA=11\r\n");
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // cached after its tick
  EXPECT_EQ(GetPrivateProfileIntA("S", "A", 0, "kept.ini"), 11);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dir_.Write("kept.ini", "[S]\r\nA=22\r\n");
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(GetPrivateProfileIntA("S", "A", 0, "kept.ini"), 22);

  for (int value = 10; value < 40; ++value) {
    dir_.Write("kept.ini", "[S]\r\nA=" + std::to_string(value) + "\r\n");
    EXPECT_EQ(GetPrivateProfileIntA("S", "A", 0, "kept.ini"), value);
    EXPECT_EQ(GetPrivateProfileIntA("S", "A", 0, "kept.ini"), value);
  }
}

// A rewrite keeps the permissions the file has now, also when they changed after the file was cached.
TEST_F(PlatformIniFileTest, RewriteKeepsCurrentPermissions) {
  EXPECT_EQ(GetPrivateProfileIntA("Log", "Negative", 0, "settings.ini"), -40);
  ASSERT_EQ(::chmod(Ini().c_str(), 0640), 0);
  ASSERT_TRUE(WritePrivateProfileStringA("Log", "Negative", "-41", "settings.ini"));
  struct stat st {};
  ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(GetPrivateProfileIntA("Log", "Negative", 0, "settings.ini"), -41);
}

TEST_F(PlatformIniFileTest, ConvenienceAndBatch) {
  EXPECT_EQ(ReadProfileString("log", "negative", "d", "settings.ini"), "-40");
  EXPECT_EQ(ReadProfileInt("log", "missing", 9, "settings.ini"), 9);
  ASSERT_TRUE(EditProfile("batch.ini", [](IniDocument& doc) {
    for (int i = 0; i < 3; ++i) doc.Set("Rows", "Row" + std::to_string(i), std::to_string(i * 10));
  }));
  EXPECT_EQ(dir_.Read("batch.ini"), "[Rows]\r\nRow0=0\r\nRow1=10\r\nRow2=20\r\n");
  ASSERT_TRUE(WriteProfileString("Rows", "row1", std::nullopt, "batch.ini"));
  EXPECT_EQ(ReadProfileString("Rows", "Row1", "gone", "batch.ini"), "gone");
}

}  // namespace
}  // namespace platform
