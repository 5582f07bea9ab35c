// Windows names to POSIX paths, case-insensitive resolution and the stand-in folders.
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_replace.h"
#include "testkit/support/scratch_dir.h"

namespace platform {
namespace {

class PlatformPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFolders();
    ASSERT_NE(::getcwd(oldCwd_, sizeof oldCwd_), nullptr);
    ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(oldCwd_), 0);
    ResetFolders();
  }

  testkit::ScratchDir dir_{"zcplat"};
  char oldCwd_[4096];
};

TEST_F(PlatformPathsTest, Mapping) {
  SetDriveRoot("/srv/drive/");
  struct Case {
    const char* windows;
    const char* posix;
  } cases[] = {
      {"Images\\", "Images/"},
      {".\\images\\f0000001.tif", "./images/f0000001.tif"},
      {"c:\\zarnapi.log", "/srv/drive/zarnapi.log"},
      {"D:/x\\y", "/srv/drive/x/y"},
      {"c:", "/srv/drive/"},
      {"qv6dll.dll", "qv6dll.dll"},
      {"/already/posix", "/already/posix"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToPosixPath(c.windows), c.posix) << c.windows;
  SetDriveRoot("/");
  EXPECT_EQ(ToPosixPath("C:\\x"), "/x");
}

// A drive-relative name is in the drive's current folder: the process's when it lies on the drive,
// otherwise the drive's root.
TEST_F(PlatformPathsTest, DriveRelativeNamesStayInTheCurrentFolder) {
  SetDriveRoot("/");
  EXPECT_EQ(ToPosixPath("C:name"), "name");
  EXPECT_EQ(ToPosixPath("c:sub\\name.tif"), "sub/name.tif");
  SetDriveRoot("/srv/drive");
  EXPECT_EQ(ToPosixPath("C:name"), "/srv/drive/name");
  // Working in a folder below the drive's root, the file lands in that folder.
  SetDriveRoot(dir_.Path());
  ASSERT_TRUE(CreateDirectory("work"));
  ASSERT_EQ(::chdir("work"), 0);
  std::FILE* f = OpenFile("C:written.log", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(dir_.Exists("work/written.log"));
  EXPECT_FALSE(dir_.Exists("written.log"));
}

TEST_F(PlatformPathsTest, ResolvesExistingComponentsWithoutCase) {
  ASSERT_TRUE(CreateDirectory("Images"));
  dir_.Write("Images/f0000001.tif", "tif");
  dir_.Write("qv8cfg.tmp", "cfg");
  struct Case {
    const char* windows;
    const char* resolved;
  } cases[] = {
      {"QV8CFG.TMP", "qv8cfg.tmp"},
      {".\\images\\F0000001.TIF", "./Images/f0000001.tif"},
      {"IMAGES\\", "Images/"},
      {"images\\New.tif", "Images/New.tif"},  // a new name keeps its spelling
      {"Missing\\Sub\\X.bin", "Missing/Sub/X.bin"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.windows), c.resolved) << c.windows;

  // "Images\" and ".\images\" are one folder, and an upper-cased name opens the mixed-case file.
  std::FILE* f = OpenFile(".\\IMAGES\\F0000001.TIF", "rb");
  ASSERT_NE(f, nullptr);
  char buf[4] = {};
  EXPECT_EQ(std::fread(buf, 1, 3, f), 3u);
  std::fclose(f);
  EXPECT_STREQ(buf, "tif");
  EXPECT_TRUE(DirectoryExists(".\\images\\"));
  EXPECT_TRUE(FileExists(dir_.Path() + "\\IMAGES\\f0000001.TIF"));
  EXPECT_FALSE(FileExists("images"));

  // A created file gets its given name inside the existing folder.
  f = OpenFile("IMAGES\\Out.TIF", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(dir_.Exists("Images/Out.TIF"));
  EXPECT_TRUE(DeleteFile("images\\out.tif"));
  EXPECT_FALSE(dir_.Exists("Images/Out.TIF"));
}

TEST_F(PlatformPathsTest, DriveLettersMapIntoTheRoot) {
  SetDriveRoot(dir_.Path());
  ASSERT_TRUE(CreateDirectory("c:\\Logs"));
  std::FILE* f = OpenFile("C:\\LOGS\\zarnapi.log", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(dir_.Exists("Logs/zarnapi.log"));
}

TEST_F(PlatformPathsTest, Folders) {
  char buf[512];
  const std::string cwd = dir_.Path();
  // Defaults: the current directory for Windows and System.
  ASSERT_EQ(GetWindowsDirectoryA(buf, sizeof buf), cwd.size());
  EXPECT_EQ(std::string(buf), cwd);
  ASSERT_EQ(GetSystemDirectoryA(buf, sizeof buf), cwd.size());

  SetFolder(Folder::kSystem, "/opt/sys/");
  EXPECT_EQ(GetSystemDirectoryA(buf, sizeof buf), 8u);
  EXPECT_STREQ(buf, "/opt/sys");
  // Too small: nothing copied, the size needed (with the NUL) returned.
  std::strcpy(buf, "keep");
  EXPECT_EQ(GetSystemDirectoryA(buf, 8), 9u);
  EXPECT_STREQ(buf, "keep");

  SetFolder(Folder::kTemp, "/var/tmp");
  EXPECT_EQ(GetTempPathA(sizeof buf, buf), 9u);
  EXPECT_STREQ(buf, "/var/tmp/");  // the temporary folder ends in a separator

  SetFolderUnavailable(Folder::kTemp, true);
  EXPECT_EQ(GetTempPathA(sizeof buf, buf), 0u);
  SetFolderUnavailable(Folder::kWindows, true);
  EXPECT_EQ(GetWindowsDirectoryA(buf, sizeof buf), 0u);
  EXPECT_EQ(GetFolder(Folder::kWindows), std::nullopt);

  ResetFolders();
  const char* tmpdir = std::getenv("TMPDIR");
  std::string expected = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
  EXPECT_EQ(GetFolder(Folder::kTemp), expected);
}

TEST_F(PlatformPathsTest, FindFilesAndFullPath) {
  for (const char* name :
       {"QV620Firmware_v1.2.3.4.BIN", "qv620firmware_V1.10.0.0.bin", "other.txt", "QV620Firmware.bin"})
    dir_.Write(name, "x");
  std::vector<std::string> found = FindFiles(".\\qv620firmware_v*.bin");
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"QV620Firmware_v1.2.3.4.BIN", "qv620firmware_V1.10.0.0.bin"}));
  EXPECT_EQ(FindFiles("*.*").size(), 4u);
  EXPECT_TRUE(FindFiles("nofolder\\*").empty());

  EXPECT_EQ(FullPath("sub\\..\\OTHER.TXT"), dir_.Path() + "/other.txt");
  EXPECT_EQ(FullPath(".\\new.bin"), dir_.Path() + "/new.bin");
}

// A staged file reaches its name only when committed; a link keeps pointing at the replaced file.
TEST_F(PlatformPathsTest, StagedFilesAppearOnlyWhenCommitted) {
  dir_.Write("old.img", "old");
  for (const char* name : {"new.img", "old.img"}) {
    StagedFile file(name, 0644);
    ASSERT_GE(file.fd(), 0);
    ASSERT_EQ(::write(file.fd(), "x", 1), 1);
  }
  EXPECT_FALSE(dir_.Exists("new.img"));
  EXPECT_EQ(dir_.Read("old.img"), "old");
  {
    StagedFile file("new.img", 0644);
    EXPECT_FALSE(file.Withdraw());  // not committed yet
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(dir_.Exists("new.img"));
    EXPECT_TRUE(file.Withdraw());
  }
  EXPECT_FALSE(dir_.Exists("new.img"));
  ASSERT_EQ(::symlink("old.img", (dir_.Path() + "/link.img").c_str()), 0);
  {
    StagedFile file("LINK.IMG", 0644);
    ASSERT_EQ(::write(file.fd(), "new", 3), 3);
    EXPECT_TRUE(file.Commit());
    // It replaced a file: there is nothing to take back.
    EXPECT_FALSE(file.Withdraw());
  }
  EXPECT_EQ(dir_.Read("old.img"), "new");
  struct stat st;
  ASSERT_EQ(::lstat((dir_.Path() + "/link.img").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir_.Entries(), 2u);
}

// A staged file's temporary name leads back to the name it was staged under until it is committed or
// dropped; other names stay as they are. A file staged on such a name is written there in place, emptied
// first, and the outer file puts it in place.
TEST_F(PlatformPathsTest, TemporaryFilesNameTheFileTheyStage) {
  EXPECT_EQ(StagedFileName("Images\\f1.tif"), "Images\\f1.tif");
  const std::string longName = std::string(255, 'f');
  for (const std::string& name : {std::string(".\\F1.TIF"), longName}) {
    SCOPED_TRACE(name.size());
    std::string outerTemp;
    {
      StagedFile outer(name, 0644);
      outerTemp = outer.path();
      ASSERT_GE(outer.fd(), 0);
      ASSERT_NE(outerTemp, ToPosixPath(name));
      ASSERT_EQ(::write(outer.fd(), "older", 5), 5);
      EXPECT_EQ(StagedFileName(outerTemp), name);
      {
        StagedFile inner(outerTemp, 0644);
        ASSERT_GE(inner.fd(), 0);
        EXPECT_EQ(inner.path(), outerTemp);
        ASSERT_EQ(::write(inner.fd(), "new", 3), 3);
        ASSERT_TRUE(inner.Commit());
        EXPECT_EQ(StagedFileName(outerTemp), name);
      }
      EXPECT_EQ(StagedFileName(outerTemp), name);
      ASSERT_TRUE(outer.Commit());
    }
    EXPECT_EQ(StagedFileName(outerTemp), outerTemp);
    EXPECT_EQ(dir_.Read(name == longName ? longName : "F1.TIF"), "new");
  }
  EXPECT_EQ(dir_.Entries(), 2u);
}

// Names of every length a file name may have are staged beside their file (so the rename stays on one file
// system), by several writers at once, however long the process id and however many files the process
// staged before; the last commit wins whole, and nothing else is left. Whole-file replacement takes the
// same names.
TEST_F(PlatformPathsTest, NamesOfEveryAllowedLengthAreStaged) {
  ASSERT_TRUE(CreateDirectory("sub"));
  const size_t lengths[] = {1, 200, 232, 243, 244, 247, 250, 255};
  for (const size_t length : lengths) {
    for (const std::string folder : {"", "sub\\"}) {
      const std::string name = folder + std::string(length, 'n');
      SCOPED_TRACE(name.size());
      const std::filesystem::path posix = ToPosixPath(name);
      constexpr int kWriters = 12;
      std::vector<std::unique_ptr<StagedFile>> files;
      std::set<std::string> temporaries;
      for (int i = 0; i < kWriters; ++i) {
        files.push_back(std::make_unique<StagedFile>(name, 0644));
        const StagedFile& file = *files.back();
        ASSERT_GE(file.fd(), 0) << i;
        const std::string text = "writer " + std::to_string(i);
        ASSERT_EQ(::write(file.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
        EXPECT_EQ(std::filesystem::path(file.path()).parent_path(), posix.parent_path()) << file.path();
        EXPECT_EQ(StagedFileName(file.path()), name);
        temporaries.insert(file.path());
      }
      EXPECT_EQ(temporaries.size(), size_t{kWriters});
      for (auto& file : files) ASSERT_TRUE(file->Commit());
      EXPECT_EQ(dir_.Read(posix.string()), "writer " + std::to_string(kWriters - 1));
      ASSERT_TRUE(ReplaceFileContents(posix.string(), "whole", 5, 0640));
      EXPECT_EQ(dir_.Read(posix.string()), "whole");
      struct stat st {};
      ASSERT_EQ(::stat(posix.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
  }
  EXPECT_EQ(dir_.Entries(), std::size(lengths) + 1);
  size_t inSub = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.File("sub"))) ++inSub;
  EXPECT_EQ(inSub, std::size(lengths));
}

// A committed file that replaces another keeps that one's permission bits (also through a link, and when it
// replaces a file staged for it in turn); a new file gets the mode it was created with, less the umask.
TEST_F(PlatformPathsTest, StagedFilesKeepTheModeOfTheFileTheyReplace) {
  const mode_t umaskBefore = ::umask(022);
  const auto modeOf = [&](const char* name) {
    struct stat st {};
    EXPECT_EQ(::stat((dir_.Path() + "/" + name).c_str(), &st), 0) << name;
    return st.st_mode & 07777;
  };
  const auto replace = [](const std::string& name, mode_t mode) {
    StagedFile file(name, mode);
    return file.fd() >= 0 && ::write(file.fd(), "new", 3) == 3 && file.Commit();
  };
  ASSERT_TRUE(replace("new.img", 0666));
  EXPECT_EQ(modeOf("new.img"), 0644u);
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0444}, mode_t{0755}}) {
    dir_.Write("old.img", "old");
    ASSERT_EQ(::chmod((dir_.Path() + "/old.img").c_str(), mode), 0);
    ASSERT_TRUE(replace("OLD.IMG", 0666));
    EXPECT_EQ(dir_.Read("old.img"), "new");
    EXPECT_EQ(modeOf("old.img"), mode) << std::oct << mode;
  }
  ASSERT_EQ(::chmod((dir_.Path() + "/old.img").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("old.img", (dir_.Path() + "/link.img").c_str()), 0);
  ASSERT_TRUE(replace("link.img", 0666));
  EXPECT_EQ(modeOf("old.img"), 0600u);
  {
    StagedFile outer("old.img", 0666);
    ASSERT_GE(outer.fd(), 0);
    ASSERT_TRUE(replace(outer.path(), 0600));
    ASSERT_TRUE(outer.Commit());
  }
  EXPECT_EQ(modeOf("old.img"), 0600u);
  ::umask(umaskBefore);
}

// Something put at the temporary name in place of the file written there (a link to another file) is
// refused: it is not put in place, and the file it leads to keeps its mode and contents.
TEST_F(PlatformPathsTest, AStagedFileReplacedAtItsTemporaryNameIsRefused) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    dir_.Write("old.img", "old");
    dir_.Write("other.img", "other");
    ASSERT_EQ(::chmod((dir_.Path() + "/old.img").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((dir_.Path() + "/other.img").c_str(), 0600), 0);
    {
      StagedFile file("old.img", 0600);
      ASSERT_EQ(::write(file.fd(), "new", 3), 3);
      const std::string other = dir_.Path() + "/other.img";
      ASSERT_EQ(::unlink(file.path().c_str()), 0);
      ASSERT_EQ(symbolic ? ::symlink(other.c_str(), file.path().c_str())
                         : ::link(other.c_str(), file.path().c_str()),
                0);
      EXPECT_FALSE(file.Commit());
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir_.Path() + "/other.img").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(dir_.Read("other.img"), "other");
    ASSERT_EQ(::lstat((dir_.Path() + "/old.img").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(dir_.Read("old.img"), "old");
    EXPECT_EQ(dir_.Entries(), 2u);
  }
}

// A file staged on a live staged file's temporary name writes only into the file created there: another file
// put at that name (a hard link to it, or a symbolic link) is neither emptied nor written, the staging fails,
// and the outer file's Commit() refuses what is no longer its file.
TEST_F(PlatformPathsTest, AStagingOnATemporaryNameWritesOnlyIntoTheFileCreatedThere) {
  for (const bool symbolic : {false, true}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    dir_.Write("old.img", "old");
    dir_.Write("other.img", "other contents");
    {
      StagedFile outer("old.img", 0644);
      ASSERT_EQ(::write(outer.fd(), "new", 3), 3);
      const std::string temp = outer.path(), other = dir_.File("other.img");
      ASSERT_EQ(::unlink(temp.c_str()), 0);
      ASSERT_EQ(symbolic ? ::symlink(other.c_str(), temp.c_str()) : ::link(other.c_str(), temp.c_str()), 0);
      {
        StagedFile inner(temp, 0644);
        EXPECT_LT(inner.fd(), 0);
        if (inner.fd() >= 0) EXPECT_EQ(::write(inner.fd(), "inner", 5), 5);
        EXPECT_FALSE(inner.Commit());
      }
      EXPECT_EQ(dir_.Read("other.img"), "other contents");
      EXPECT_EQ(StagedFileName(temp), "old.img");
      EXPECT_FALSE(outer.Commit());
    }
    EXPECT_EQ(dir_.Read("other.img"), "other contents");
    EXPECT_EQ(dir_.Read("old.img"), "old");
    EXPECT_EQ(dir_.Entries(), 2u);
  }
}

}  // namespace
}  // namespace platform
