// Facts taken from, and let go by, status reads that agree.
#include "device/confirmed_read.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv6 {
namespace {

struct ReadCase {
  const char* name;
  std::vector<std::optional<int>> replies;  // what each read shows; nothing for a failed read
  int reads;
  std::optional<int> confirmed;
  size_t taken;  // reads made
};

TEST(ConfirmedReadTest, TakesTheFirstTwoReadsInARowThatAgree) {
  const ReadCase cases[] = {
      {"two agree", {5, 5, 9}, 3, 5, 2},
      {"one garbled first", {7, 5, 5}, 3, 5, 3},
      {"garbled second, three reads", {5, 7, 5, 5}, 3, std::nullopt, 3},
      {"garbled second, four reads", {5, 7, 5, 5}, kReadsAroundOneGarbled, 5, 4},
      {"none agree", {1, 2, 3, 4}, kReadsAroundOneGarbled, std::nullopt, 4},
      {"a failed read ends it", {5, std::nullopt, 5}, 3, std::nullopt, 2},
      {"zero is a value", {0, 0}, 3, 0, 2},
  };
  for (const ReadCase& c : cases) {
    size_t taken = 0;
    const std::optional<int> got = ConfirmedRead([&] { return c.replies.at(taken++); }, c.reads);
    EXPECT_EQ(got, c.confirmed) << c.name;
    EXPECT_EQ(taken, c.taken) << c.name;
  }
}

TEST(ConfirmedGoneTest, LetsGoOnlyOnTheSecondReadInARowThatShowsItGone) {
  struct Case {
    const char* name;
    std::vector<bool> gone;  // what each read shows
    int letGoAt;             // index of the read that lets it go; -1 for none
  };
  const Case cases[] = {
      {"two in a row", {false, true, true}, 2},
      {"from the first read", {true, true}, 1},
      {"one garbled between reads that show it", {false, true, false, true, false}, -1},
      {"garbled once, then gone for good", {true, false, true, true}, 3},
  };
  for (const Case& c : cases) {
    ConfirmedGone gone;
    int letGoAt = -1;
    for (size_t i = 0; i < c.gone.size() && letGoAt < 0; ++i) {
      if (gone.Read(c.gone[i])) letGoAt = static_cast<int>(i);
    }
    EXPECT_EQ(letGoAt, c.letGoAt) << c.name;
  }
  // A fact taken again starts over: one read that showed the last one gone does not count for it.
  ConfirmedGone gone;
  EXPECT_FALSE(gone.Read(true));
  gone.Restart();
  EXPECT_FALSE(gone.Read(true));
  EXPECT_TRUE(gone.Read(true));
}

TEST(EarlierDocumentTest, HoldsBackTheEarlierDocumentAndDataFirstShownBeforeTheConnectionFeeds) {
  using Document = EarlierDocument<int>;
  struct Case {
    const char* name;
    Document::AtStart start;
    int words;                              // what the start showed
    std::vector<std::optional<int>> reads;  // the words each read shows; nothing for no data shown
    int fedBefore;                          // the read this connection's feed comes before; -1 for none
    std::vector<bool> heldBack;
  };
  using enum Document::AtStart;
  const Case cases[] = {
      {"nothing at the start, one garbled read shows data", kNone, 0, {7, {}, {}}, -1, {true, false, false}},
      {"nothing at the start, data on every read", kNone, 0, {7, 7, 7}, -1, {true, false, false}},
      {"nothing at the start, data after the feed", kNone, 0, {{}, 7}, 1, {false, false}},
      {"shown at the start", kShown, 5, {5, 5, 5}, -1, {true, true, true}},
      {"shown, another document twice", kShown, 5, {7, 7, 7}, -1, {true, false, false}},
      {"shown, let go, then one garbled read", kShown, 5, {{}, {}, 5, {}}, -1, {true, false, true, false}},
      {"in doubt, let go, then data shown", kDoubt, 0, {{}, {}, 7, 7}, -1, {true, false, true, false}},
      {"shown, the feed ends it", kShown, 5, {5, 5}, 1, {true, false}},
  };
  for (const Case& c : cases) {
    Document document;
    document.Start(c.start, c.words);
    std::vector<bool> heldBack;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      if (static_cast<int>(i) == c.fedBefore) document.Fed();
      heldBack.push_back(document.Read(c.reads[i].has_value(), c.reads[i].value_or(0)));
    }
    EXPECT_EQ(heldBack, c.heldBack) << c.name;
  }
  // A model that never started has nothing to tell apart.
  Document never;
  EXPECT_FALSE(never.Read(true, 7));
}

}  // namespace
}  // namespace qv6
