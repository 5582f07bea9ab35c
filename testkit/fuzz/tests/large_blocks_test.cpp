// The large-block operator new of the fuzz targets still lets the address sanitizer see what it would see
// without it: a write past a block of any size, a power of two among them, and a use through a pointer
// whose block was deleted, also when a block of that size is asked for again at once. Blocks are still
// handed out again once enough was deleted after them, which is what the allocator is for.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define ZC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZC_ASAN 1
#endif
#endif

[[gnu::noinline]] void Touch(char* p, size_t at) {
  static_cast<volatile char*>(p)[at] = 1;
}

#if defined(ZC_ASAN)
class LargeBlockOverflow : public ::testing::TestWithParam<size_t> {};

TEST_P(LargeBlockOverflow, IsReported) {
  const size_t size = GetParam();
  char* p = new char[size];
  Touch(p, size - 1);
  EXPECT_DEATH(Touch(p, size), "use-after-poison");
  delete[] p;
}
INSTANTIATE_TEST_SUITE_P(Sizes, LargeBlockOverflow,
                         ::testing::Values(size_t{32} << 10, size_t{64} << 10, size_t{1} << 20, 40000,
                                           70001));

TEST(LargeBlocks, UseAfterDeleteIsReportedWhenTheSizeComesAgain) {
  char* p = new char[40000];
  delete[] p;
  char* q = new char[40000];
  EXPECT_NE(p, q);
  EXPECT_DEATH(Touch(p, 100), "use-after-poison");
  delete[] q;
}
#endif

TEST(LargeBlocks, DeletedBlocksAreHandedOutAgainLater) {
  std::set<char*> seen;
  for (int i = 0; i < 200; ++i) {
    char* p = new char[size_t{1} << 20];
    Touch(p, 0);
    seen.insert(p);
    delete[] p;
  }
  // Held back for 32 MB of later deletes, then reused: far fewer blocks than allocations.
  EXPECT_LE(seen.size(), 40u);
}

}  // namespace
