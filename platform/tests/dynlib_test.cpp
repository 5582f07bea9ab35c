// Loading libraries by Windows file name along the mapped search order.
#include "platform/dynlib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/paths.h"
#include "testkit/support/scratch_dir.h"

namespace platform {
namespace {

// The fixture builds a scratch tree with app, cwd, system and windows folders. It points the
// platform's folders at them and makes cwd the working directory, so each test controls every
// place that is searched.
class PlatformDynlibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFolders();
    for (const char* sub : {"app", "cwd", "system", "windows"}) std::filesystem::create_directory(dir_ / sub);
    // The old working directory is saved so TearDown can restore it for the tests that follow in
    // the same process.
    ASSERT_NE(::getcwd(oldCwd_, sizeof oldCwd_), nullptr);
    ASSERT_EQ(::chdir((dir_ / "cwd").c_str()), 0);
    SetApplicationDirectory(dir_ / "app");
    SetFolder(Folder::kSystem, dir_ / "system");
    SetFolder(Folder::kWindows, dir_ / "windows");
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(oldCwd_), 0);
    // Clearing the application directory and resetting the folders undoes the mapping made in
    // SetUp.
    SetApplicationDirectory("");
    ResetFolders();
  }
  void Install(const std::string& where) const {
    // The test library is copied under a Windows file name, so each test chooses both the folder
    // and the spelling that the search must find.
    std::filesystem::copy_file(ZC_FIXTURE_LIBRARY, dir_ / where);
  }

  testkit::ScratchDir dir_{"zcplat"};
  char oldCwd_[4096];
};

TEST_F(PlatformDynlibTest, LoadsByWindowsNameWithoutRegardToCase) {
  Install("system/PlatFixture.dll");
  // The requested name differs from the installed file only in case, and it still loads.
  ModuleHandle lib = LoadLibraryA("PLATFIXTURE.DLL");
  ASSERT_NE(lib, nullptr) << LastLoadError();
  using Answer = int (*)();
  auto answer = reinterpret_cast<Answer>(GetProcAddress(lib, "PlatFixtureAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(lib, "NoSuchEntry"), nullptr);
  // A failed symbol lookup leaves an error text that names the symbol.
  EXPECT_NE(LastLoadError().find("NoSuchEntry"), std::string::npos);
  EXPECT_TRUE(FreeLibrary(lib));

  // Without an extension the name gets ".dll".
  lib = LoadLibraryA("platfixture");
  ASSERT_NE(lib, nullptr) << LastLoadError();
  EXPECT_TRUE(FreeLibrary(lib));
}

// Each install goes to a folder searched earlier than the last, so the file found moves from
// windows to system to cwd to app. This shows the order: app first, then the working directory,
// system and windows.
TEST_F(PlatformDynlibTest, SearchOrder) {
  Install("windows/PlatFixture.dll");
  EXPECT_EQ(FindLibraryFile("platfixture.dll"), dir_ / "windows/PlatFixture.dll");
  Install("system/platfixture.DLL");
  EXPECT_EQ(FindLibraryFile("platfixture.dll"), dir_ / "system/platfixture.DLL");
  Install("cwd/PlatFixture.Dll");
  EXPECT_EQ(FindLibraryFile("platfixture.dll"), dir_ / "cwd/PlatFixture.Dll");
  Install("app/PLATFIXTURE.dll");
  EXPECT_EQ(FindLibraryFile("platfixture.dll"), dir_ / "app/PLATFIXTURE.dll");
  // A name with a folder part is looked for there only.
  EXPECT_EQ(FindLibraryFile(dir_.Path() + "\\SYSTEM\\PlatFixture.dll"), dir_ / "system/platfixture.DLL");
  EXPECT_EQ(FindLibraryFile(dir_.Path() + "\\nowhere\\PlatFixture.dll"), std::nullopt);
}

TEST_F(PlatformDynlibTest, MissingLibraryIsAnOrdinaryFailure) {
  EXPECT_EQ(LoadLibraryA("QV8DLL.DLL"), nullptr);
  EXPECT_FALSE(LastLoadError().empty());
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(LoadLibraryA((dir_.Path() + "\\QV8DLL.DLL").c_str()), nullptr);
  // A null handle does not fall back to the process's global symbols, so even malloc is not found.
  EXPECT_EQ(GetProcAddress(nullptr, "malloc"), nullptr);  // never the global scope
  EXPECT_FALSE(FreeLibrary(nullptr));
  // A file that is not a library fails the same way.
  dir_.Write("system/Broken.dll", "not an ELF file");
  // The loader rejects a file that is not ELF and returns null, just as for a missing library.
  EXPECT_EQ(LoadLibraryA("broken.dll"), nullptr);
}

}  // namespace
}  // namespace platform
