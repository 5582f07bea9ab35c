// The ink-jet font file: glyph layout, the three-step file search, and files of any length.
#include "qv6/endorsement/ink_jet_font.h"

#include <gtest/gtest.h>

#include "font_fixture.h"
#include "platform/paths.h"
#include "testkit/support/file_bytes.h"

namespace qv6::endorsement {
namespace {

using testing::ScratchFolderTest;
using testing::SyntheticColumn;
using testing::SyntheticFontBytes;

// A font of which only glyph 'A' is drawn, with columns written byte by byte.
std::vector<uint8_t> FontWithGlyphA() {
  // The buffer is zero-filled to 2048 bytes so that every glyph except 'A' reads blank. The glyph
  // for code c starts at 20 * (c - 32) and holds ten 2-byte column words.
  std::vector<uint8_t> bytes(2048, 0);
  // For 'A' (code 65) the glyph starts at 20 * 33 = 660.
  const size_t at = 20 * ('A' - 32);
  for (int k = 0; k < 10; ++k) {
    // Bits 12-15 are set as noise, and the test expects them to be dropped, so only rows 0-11
    // survive. For k = 3 the word is 0xF008, it is stored as 0x08 then 0xF0, and the column reads
    // back as 0x008.
    const unsigned word = (1u << k) | 0xF000u;
    bytes[at + 2 * k] = static_cast<uint8_t>(word & 0xFF);  // little-endian column words
    bytes[at + 2 * k + 1] = static_cast<uint8_t>(word >> 8);
  }
  return bytes;
}

TEST(InkJetFont, GlyphColumnsAreLittleEndianWordsOfTwelveRows) {
  const InkJetFont font = InkJetFont::FromBytes(FontWithGlyphA());
  for (int k = 0; k < 10; ++k) EXPECT_EQ(font.Column('A', k), 1u << k) << k;
  // 'B' starts at 680, just after 'A', and '@' ends at 659, just before it; both stay zero.
  EXPECT_EQ(font.Column('B', 0), 0);
  EXPECT_EQ(font.Column('@', 9), 0);
  // Out of range codes and columns read nothing.
  EXPECT_EQ(font.Column('A', 10), 0);
  // A negative column reads nothing rather than a neighbouring glyph's bytes.
  EXPECT_EQ(font.Column('A', -1), 0);
  // Code 31 is below the first glyph, which is 32.
  EXPECT_EQ(font.Column(31, 0), 0);
  // Code 128 is one past the last glyph, 127.
  EXPECT_EQ(font.Column(128, 0), 0);
  EXPECT_EQ(font.Column(200, 0), 0);
}

TEST(InkJetFont, SyntheticFontReadsBackEveryGlyph) {
  const InkJetFont font = InkJetFont::FromBytes(SyntheticFontBytes());
  // Codes 32 to 127 are the 96 glyphs the font holds.
  for (int code = 32; code <= 127; ++code) {
    for (int k = 0; k < 10; ++k)
      ASSERT_EQ(font.Column(static_cast<unsigned char>(code), k), SyntheticColumn(code, k));
  }
}

TEST(InkJetFont, FilesOfAnyLengthGiveTheBytesTheyHave) {
  const std::vector<uint8_t> full = SyntheticFontBytes();
  // Shorter: the glyphs the file holds whole or in part, the rest blank.
  const std::vector<uint8_t> cut(full.begin(), full.begin() + 20 * 2 + 6);  // ' ', '!', 3 columns of '"'
  // The cut is 46 bytes: ' ' at 0-19, '!' at 20-39, and bytes 40-45, which are columns 0-2 of '"'.
  const InkJetFont shortFont = InkJetFont::FromBytes(cut);
  // bytesRead reports the length actually supplied, not the full 2048.
  EXPECT_EQ(shortFont.bytesRead(), cut.size());
  EXPECT_EQ(shortFont.Column('!', 9), SyntheticColumn('!', 9));
  EXPECT_EQ(shortFont.Column('"', 2), SyntheticColumn('"', 2));
  // Column 3 of '"' would be bytes 46-47, which lie past the cut.
  EXPECT_EQ(shortFont.Column('"', 3), 0);
  EXPECT_EQ(shortFont.Column('~', 0), 0);
  // Longer: only the first 2048 bytes.
  std::vector<uint8_t> longer = full;
  // The 0xFF bytes beyond offset 2048 must be ignored.
  longer.resize(5000, 0xFF);
  const InkJetFont longFont = InkJetFont::FromBytes(longer);
  EXPECT_EQ(longFont.bytesRead(), 2048u);
  // Glyph 127 column 9 is at 1900 + 18 = 1918, still inside the 2048 bytes kept.
  EXPECT_EQ(longFont.Column(127, 9), SyntheticColumn(127, 9));
  // Empty.
  const InkJetFont empty = InkJetFont::FromBytes({});
  // An empty input gives a blank font, not a failure.
  EXPECT_EQ(empty.bytesRead(), 0u);
  EXPECT_EQ(empty.Column('A', 0), 0);
}

class FontSearch : public ScratchFolderTest {
 protected:
  // A font file whose glyph 'A' column 0 says where it was found.
  void Place(const std::filesystem::path& path, uint16_t marker) {
    // Only column 0 of 'A' is written, so a font loaded from an empty file or no file reads a
    // marker of 0.
    std::vector<uint8_t> bytes(2048, 0);
    bytes[20 * ('A' - 32)] = static_cast<uint8_t>(marker);
    bytes[20 * ('A' - 32) + 1] = static_cast<uint8_t>(marker >> 8);
    ASSERT_TRUE(testkit::WriteFileBytes(path, bytes));
  }
  // A result of 0 means no font or an empty one; the tests use markers 1 to 5.
  static uint16_t Found(const InkJetFont& font) { return font.Column('A', 0); }
};

TEST_F(FontSearch, GivenNameThenWindowsThenSystemFolder) {
  // Each Place below adds a file of higher priority, and the result moves to it: system gives 3,
  // then Windows 2, then the given name under root_ gives 1.
  Place(system_ / "Qv600_IJAsciiFont.bin", 3);
  EXPECT_EQ(Found(InkJetFont::Load("")), 3);
  Place(windows_ / "Qv600_IJAsciiFont.bin", 2);
  EXPECT_EQ(Found(InkJetFont::Load("")), 2);
  // path() names the file that was actually opened.
  EXPECT_EQ(InkJetFont::Load("").path(), (windows_ / "Qv600_IJAsciiFont.bin").string());
  Place(root_ / "Qv600_IJAsciiFont.bin", 1);
  EXPECT_EQ(Found(InkJetFont::Load("")), 1);
  // A non-default name is looked up under root_.
  Place(root_ / "custom.bin", 4);
  EXPECT_EQ(Found(InkJetFont::Load("custom.bin")), 4);
}

TEST_F(FontSearch, FoldersAreSearchedForTheDefaultNameOnly) {
  Place(windows_ / "custom.bin", 2);
  Place(system_ / "custom.bin", 3);
  const InkJetFont font = InkJetFont::Load("custom.bin");
  // custom.bin exists in both folders but is not found, since the folders are searched for the
  // default name only.
  EXPECT_EQ(Found(font), 0);
  EXPECT_TRUE(font.path().empty());
  Place(system_ / "Qv600_IJAsciiFont.bin", 3);
  // When the given name misses, the default name is still tried in the folders.
  EXPECT_EQ(Found(InkJetFont::Load("custom.bin")), 3);
}

TEST_F(FontSearch, WindowsStyleNamesAndCaseAreResolved) {
  std::filesystem::create_directory(root_ / "Fonts");
  Place(root_ / "Fonts" / "MyFont.BIN", 5);
  // The ".\" prefix, the backslashes and the lowercase name all resolve to Fonts/MyFont.BIN.
  EXPECT_EQ(Found(InkJetFont::Load(".\\fonts\\myfont.bin")), 5);
  // The default name in upper case is still matched.
  Place(windows_ / "QV600_IJASCIIFONT.BIN", 2);
  EXPECT_EQ(Found(InkJetFont::Load("")), 2);
}

TEST_F(FontSearch, UnavailableFolderIsSkipped) {
  Place(windows_ / "Qv600_IJAsciiFont.bin", 2);
  Place(system_ / "Qv600_IJAsciiFont.bin", 3);
  // Once the Windows folder is marked unavailable, the search goes on to the system folder.
  platform::SetFolderUnavailable(platform::Folder::kWindows, true);
  EXPECT_EQ(Found(InkJetFont::Load("")), 3);
}

TEST_F(FontSearch, NothingFoundGivesABlankFont) {
  const InkJetFont font = InkJetFont::Load("absent.bin");
  EXPECT_TRUE(font.path().empty());
  EXPECT_EQ(font.bytesRead(), 0u);
  // A blank font's bytes are all zero.
  for (uint8_t b : font.bytes()) ASSERT_EQ(b, 0);
}

TEST_F(FontSearch, FirstFileThatOpensEndsTheSearchAndFoldersAreNotFiles) {
  // An empty file opens: the search ends there with a blank font.
  ASSERT_TRUE(testkit::WriteFileBytes(root_ / "Qv600_IJAsciiFont.bin", {}));
  Place(windows_ / "Qv600_IJAsciiFont.bin", 2);
  const InkJetFont font = InkJetFont::Load("");
  // The empty file ends the search, although a Windows-folder copy exists.
  EXPECT_EQ(font.path(), (root_ / "Qv600_IJAsciiFont.bin").string());
  EXPECT_EQ(Found(font), 0);
  // A folder of the font's name does not.
  std::filesystem::remove(root_ / "Qv600_IJAsciiFont.bin");
  // A directory carrying the font's name is passed over, so the Windows-folder file with marker 2
  // is found.
  std::filesystem::create_directory(root_ / "Qv600_IJAsciiFont.bin");
  EXPECT_EQ(Found(InkJetFont::Load("")), 2);
}

TEST_F(FontSearch, ShortFileIsUsedAsFarAsItGoes) {
  std::vector<uint8_t> bytes = SyntheticFontBytes();
  // 20 * 33 + 4 = 664 bytes, which covers columns 0 and 1 of 'A' whole.
  bytes.resize(20 * ('A' - 32) + 4);  // up to column 1 of 'A'
  ASSERT_TRUE(testkit::WriteFileBytes(root_ / "short.bin", bytes));
  const InkJetFont font = InkJetFont::Load("short.bin");
  EXPECT_EQ(font.bytesRead(), bytes.size());
  EXPECT_EQ(font.Column('A', 1), SyntheticColumn('A', 1));
  // Column 2 of 'A' would be bytes 664-665, past the file's end.
  EXPECT_EQ(font.Column('A', 2), 0);
  EXPECT_EQ(font.Column('Z', 0), 0);
}

}  // namespace
}  // namespace qv6::endorsement
