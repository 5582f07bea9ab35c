// Read rules and in-place edits of IniDocument.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini.h"

namespace platform {
namespace {

// The sample mixes CR LF and LF line ends, padded names, quoted values, comments and a line
// without '='. It also has an empty key, a repeated key, a second copy of the section spelled in
// other case, and a last line with no line end.
const char kSample[] =
    "; leading comment\r\n"
    "[Scanner]\r\n"
    "  Type = 400  \r\n"
    "MICR Gain (x0.01)=125\r\n"
    "Acq: Front + Rear=1\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Mismatched=\"abc'\r\n"
    "=empty key\r\n"
    "Type=second wins never\r\n"
    ";Hidden=1\r\n"
    "no equals sign\r\n"
    "[scanner]\r\n"
    "Extra=in the second copy\r\n"
    "[ Other ]\n"
    "Last=no line end";

TEST(PlatformIniDocumentTest, ReadRules) {
  const IniDocument doc = IniDocument::Parse(kSample);
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> expected;
  } cases[] = {
      {"Scanner", "Type", "400"},               // blanks trimmed, first key wins
      {"SCANNER", "type", "400"},               // case-insensitive section and key
      {" scanner ", " TYPE ", "400"},           // names trimmed
      {"Scanner", "MICR Gain (x0.01)", "125"},  // keys hold blanks and punctuation
      {"Scanner", "acq: front + rear", "1"},
      {"Scanner", "Quoted", "  padded  "},  // one pair of quotes removed
      {"Scanner", "Single", "x"},
      {"Scanner", "Mismatched", "\"abc'"},
      {"Scanner", "", "empty key"},
      {"Scanner", ";Hidden", std::nullopt},  // comment lines are not keys
      {"Scanner", "no equals sign", std::nullopt},
      {"Scanner", "Extra", std::nullopt},  // only the first matching section is read
      {"Other", "Last", "no line end"},    // LF file part and a last line without line end
      {"Missing", "Type", std::nullopt},
  };
  for (const Case& c : cases) {
    // nullopt stands for "not found", so the test keeps an absent key apart from a key with an
    // empty value.
    EXPECT_EQ(doc.Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
  }
  // Each section is listed once under its first spelling, so the later "[scanner]" adds no name.
  EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"Scanner", "Other"}));
  // Keys come from the first matching section only, in file order and spelling. The empty key and
  // the repeated "Type" count; comment lines and lines without '=' do not.
  EXPECT_EQ(doc.KeyNames("scanner"),
            (std::vector<std::string>{"Type", "MICR Gain (x0.01)", "Acq: Front + Rear", "Quoted", "Single",
                                      "Mismatched", "", "Type"}));
}

TEST(PlatformIniDocumentTest, SectionLinesSkipCommentsAndBlanks) {
  const IniDocument doc = IniDocument::Parse("[A]\n; c\n\n k = v \nbare line\n[B]\nx=1\n");
  // Section lines exclude blanks and comments, and blanks around '=' are dropped, so " k = v "
  // becomes "k=v". A line without '=' is kept as it is.
  EXPECT_EQ(doc.SectionLines("a"), (std::vector<std::string>{"k=v", "bare line"}));
  EXPECT_TRUE(doc.SectionLines("none").empty());
}

TEST(PlatformIniDocumentTest, ParseThenSerializeKeepsEveryByte) {
  for (const std::string& text : {std::string(kSample), std::string(""), std::string("\n\r\n"),
                                  std::string("a\rb\n[x"), std::string("[s]\nk=v\n")}) {
    // Parse followed by Serialize must give back every byte: empty text, a lone CR, an unclosed
    // header and a final line end included.
    EXPECT_EQ(IniDocument::Parse(text).Serialize(), text);
  }
}

// Each case parses its text, makes one edit and compares the whole output. Any change to a line
// the edit should not touch makes the case fail.
TEST(PlatformIniDocumentTest, EditsChangeOnlyTheirLines) {
  // These cases show the edit rules. A new key goes right after the section's last key line, ahead
  // of trailing comments and blanks. New lines take the file's line end, and an empty document
  // uses CR LF.
  struct Case {
    const char* name;
    const char* before;
    std::function<void(IniDocument&)> edit;
    const char* after;
  } cases[] = {
      {"replace in place, file's key spelling kept", "; top\r\n[S]\r\nA=1\r\nKey = old \r\nB=2\r\n",
       [](IniDocument& d) { d.Set("s", "KEY", "new"); }, "; top\r\n[S]\r\nA=1\r\nKey=new\r\nB=2\r\n"},
      {"new key after the section's last key", "[S]\nA=1\n; note\n\n[T]\nC=3\n",
       [](IniDocument& d) { d.Set("S", "New", "v"); }, "[S]\nA=1\nNew=v\n; note\n\n[T]\nC=3\n"},
      {"new key in an empty section", "[S]\n[T]\n", [](IniDocument& d) { d.Set("S", "K", "v"); },
       "[S]\nK=v\n[T]\n"},
      {"new section at the end, file style LF", "[S]\nA=1", [](IniDocument& d) { d.Set("T", "K", "v"); },
       "[S]\nA=1\n[T]\nK=v\n"},
      {"new document uses CR LF", "", [](IniDocument& d) { d.Set("S", "K", "v"); }, "[S]\r\nK=v\r\n"},
      {"delete a key", "[S]\r\nA=1\r\nB=2\r\n", [](IniDocument& d) { d.DeleteKey("S", "a"); },
       "[S]\r\nB=2\r\n"},
      {"delete a section", "[S]\nA=1\n; c\n[T]\nB=2\n", [](IniDocument& d) { d.DeleteSection("s"); },
       "[T]\nB=2\n"},
      {"delete a missing key changes nothing", "[S]\nA=1\n", [](IniDocument& d) { d.DeleteKey("S", "Z"); },
       "[S]\nA=1\n"},
      {"mixed line ends of other lines kept", "[S]\r\nA=1\nB=2\r\n",
       [](IniDocument& d) { d.Set("S", "A", "9"); }, "[S]\r\nA=9\nB=2\r\n"},
      {"empty key is written like any other", "[S]\n=old\n", [](IniDocument& d) { d.Set("S", "", "new"); },
       "[S]\n=new\n"},
  };
  for (const Case& c : cases) {
    IniDocument doc = IniDocument::Parse(c.before);
    c.edit(doc);
    // The case name is printed with a failure, so the broken rule is named.
    EXPECT_EQ(doc.Serialize(), c.after) << c.name;
  }
}

// Lookups after edits that add or remove lines: every later line moves, and a removed first match uncovers
// the next one, so lookups must follow the lines as they are now.
TEST(PlatformIniDocumentTest, LookupsFollowEdits) {
  // All steps work on one document and run in order, so each lookup sees every earlier edit. The
  // text has two copies of [S] with a repeated K, and [T] between them.
  IniDocument doc = IniDocument::Parse("[S]\nK=first\nK=second\n[T]\nB=2\n[s]\nK=third\nX=1\n");
  struct Step {
    const char* name;
    std::function<void(IniDocument&)> edit;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
  } steps[] = {
      {"start: first key of first section", [](IniDocument&) {}, "S", "K", "first"},
      {"start: second same-named section unread", [](IniDocument&) {}, "S", "X", std::nullopt},
      {"key added before [T] moves its lines", [](IniDocument& d) { d.Set("S", "New", "n"); }, "T", "B", "2"},
      {"the added key reads back", [](IniDocument&) {}, "s", "NEW", "n"},
      {"deleting the first match uncovers the second", [](IniDocument& d) { d.DeleteKey("S", "k"); }, "S",
       "K", "second"},
      {"deleting it again leaves none", [](IniDocument& d) { d.DeleteKey("S", "K"); }, "S", "K",
       std::nullopt},
      {"value replaced in place", [](IniDocument& d) { d.Set("T", "B", "22"); }, "T", "B", "22"},
      {"deleting the first section uncovers the second",
       [](IniDocument& d) { ASSERT_TRUE(d.DeleteSection("S")); }, "S", "K", "third"},
      {"the second section's other key", [](IniDocument&) {}, "S", "X", "1"},
      {"a section added at the end", [](IniDocument& d) { d.Set("U", "K", "u"); }, "U", "K", "u"},
      {"a key added to the added section", [](IniDocument& d) { d.Set("u", "L", "l"); }, "U", "L", "l"},
      {"lines before the added key unchanged", [](IniDocument&) {}, "T", "B", "22"},
  };
  // Each step makes its edit, then looks up. A step with an empty edit only checks what earlier
  // steps left.
  for (const Step& s : steps) {
    s.edit(doc);
    EXPECT_EQ(doc.Get(s.section, s.key), s.expected) << s.name;
  }
  // The first [S] has gone with all its lines, [T] holds the new value, and [U] was added at the
  // end with both keys.
  EXPECT_EQ(doc.Serialize(), "[T]\nB=22\n[s]\nK=third\nX=1\n[U]\nK=u\nL=l\n");
  // The remaining [s] keeps its spelling from the file.
  EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"T", "s", "U"}));
  EXPECT_EQ(doc.KeyNames("u"), (std::vector<std::string>{"K", "L"}));
  // A copy looks up in its own lines.
  IniDocument copy = doc;
  doc.DeleteSection("T");
  EXPECT_EQ(copy.Get("T", "B"), "22");
  EXPECT_EQ(doc.Get("T", "B"), std::nullopt);
}

// Set after Set, each adding lines in the middle, at the end or as a new section, with keys that read as
// other things once written: every lookup must answer as a fresh parse of the same text does.
TEST(PlatformIniDocumentTest, LookupsAfterSetsMatchAFreshParse) {
  // The start text has a key before any section, a comment and a blank in [A], an empty [B], a
  // second copy [a], and a last line with no line end.
  IniDocument doc = IniDocument::Parse("top=1\n[A]\nx=1\n; c\n\n[B]\n[a]\nx=dup\n[G]\ng=1\n[C]\ny=2");
  const char* const sections[] = {"A", "B", "C", "D", "E", "G", "a", " x"};
  // Some keys would read as something else once written: "p=q" holds '=', ";c" looks like a
  // comment, "[F" looks like a header, and one key is empty.
  const char* const keys[] = {"x",  "y", "k0",  "k1", "k2", "k3",  "k4",
                              "k5", "p", "p=q", ";c", "[F", "top", ""};
  int n = 0;
  for (const char* s : {"B", "A", "D", "G", "C", "A", "B", "E", "D"}) {
    // 9 sections times 3 keys gives 27 sets numbered 0 to 26. A, B and D are each set twice, and
    // the second round replaces values in place.
    for (const char* k : {"k0", "k1", "k2"}) doc.Set(s, k, std::to_string(n++));
  }
  // These four take numbers 27 to 30, and the four keys set on A next take 31 to 34.
  for (const char* k : {"p=q", ";c", "[F", ""}) doc.Set("B", k, std::to_string(n++));
  for (const char* k : {"k3", "k4", "k5", "y"}) doc.Set("A", k, std::to_string(n++));
  doc.Set("F", "k0", "after a key that reads as a header");
  // A fresh parse of the written text is the reference. The edited document must answer every
  // lookup as that parse does, whatever the odd keys turned into.
  const IniDocument fresh = IniDocument::Parse(doc.Serialize());
  for (const char* s : sections) {
    for (const char* k : keys) EXPECT_EQ(doc.Get(s, k), fresh.Get(s, k)) << s << "/" << k;
  }
  for (const char* k : {"k0", "k4", "y", "x"}) EXPECT_EQ(doc.Get("F", k), fresh.Get("F", k)) << "F/" << k;
  // New keys follow the section's last key, in the order they were set.
  EXPECT_EQ(doc.KeyNames("A"), (std::vector<std::string>{"x", "k0", "k1", "k2", "k3", "k4", "k5", "y"}));
  EXPECT_EQ(doc.KeyNames("G"), (std::vector<std::string>{"g", "k0", "k1", "k2"}));
  EXPECT_EQ(doc.KeyNames("C"), (std::vector<std::string>{"y", "k0", "k1", "k2"}));
  // D's second round sets k0, k1 and k2 to 24, 25 and 26.
  EXPECT_EQ(doc.Get("D", "k2"), "26");
  EXPECT_EQ(doc.Get("F", "k0"), "after a key that reads as a header");
  // If "p=q" is read at its first '=', it answers as key "p". The edited document need only agree
  // with the fresh parse here.
  EXPECT_EQ(doc.Get("B", "p"), fresh.Get("B", "p"));
}

// Many sections and keys, each read back under another spelling; names that differ only in their blanks
// or in characters other than case stay apart.
TEST(PlatformIniDocumentTest, LookupsInALargeFile) {
  // 20 sections of 30 keys each, with CR LF line ends. Each value is s * 100 + k, so Section 3,
  // Key 7 holds "307".
  std::string text;
  for (int s = 0; s < 20; ++s) {
    text += "[Section " + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 30; ++k)
      text += "Key " + std::to_string(k) + "=" + std::to_string(s * 100 + k) + "\r\n";
  }
  const IniDocument doc = IniDocument::Parse(text);
  for (int s = 0; s < 20; ++s) {
    for (int k = 0; k < 30; ++k) {
      // The section name gets a leading blank and upper case, and the key name a trailing blank
      // and lower case. Both must still match after trimming and case folding.
      EXPECT_EQ(doc.Get(" SECTION " + std::to_string(s), "key " + std::to_string(k) + " "),
                std::to_string(s * 100 + k));
    }
  }
  // Key 30 and Section 20 each lie one past the range that was written.
  EXPECT_EQ(doc.Get("Section 1", "Key 30"), std::nullopt);
  EXPECT_EQ(doc.Get("Section 20", "Key 1"), std::nullopt);
  // Inner blanks are not collapsed, and '_' does not match a blank.
  EXPECT_EQ(doc.Get("Section  1", "Key 1"), std::nullopt);
  EXPECT_EQ(doc.Get("Section 1", "Key_1"), std::nullopt);
}

// Leading blanks and one sign are accepted, digits are read up to the first non-digit, there is no
// hex, and the value wraps to 32 bits.
TEST(PlatformIniDocumentTest, IntRule) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"12abc", 12}, {"abc", 0}, {"-1", -1},         {"+7", 7},         {"  42", 42},
      {"0x10", 0},   {"- 5", 0}, {"4294967295", -1}, {"4294967296", 0}, {"99999999999999999999", 1661992959},
  };
  // For example, "0x10" stops at 'x' and gives 0, "- 5" has no digit after its sign and gives 0,
  // and 4294967295 wraps to -1 and 4294967296 to 0.
  for (const Case& c : cases) EXPECT_EQ(ParseProfileInt(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace platform
