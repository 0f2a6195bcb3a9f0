// The host's record table: every key found again after the table has grown
// many times over, rewrites in place, and keys that differ only late in their
// 22 bytes kept apart.
#include <gtest/gtest.h>

#include <string>

#include "record_index.h"

namespace vexilo {
namespace {

std::string KeyOf(int n) {
  // The number at the end of the key: a hash that looked at the first bytes
  // only would put them all in one chain.
  std::string key = "18" + std::string(20, ' ');
  const std::string digits = std::to_string(n);
  key.replace(kRecordKeySize - digits.size(), digits.size(), digits);
  return key;
}

std::string RecordOf(int n, char fill) { return KeyOf(n) + std::string(236, fill); }

TEST(RecordIndex, FindsEveryRecordAfterGrowingAndRewriting) {
  constexpr int kRecords = 5000;
  RecordIndex index;
  for (int n = 0; n < kRecords; ++n) EXPECT_EQ(index.Put(RecordOf(n, 'a')), -1) << n;
  for (int n = 0; n < kRecords; n += 2) EXPECT_EQ(index.Put(KeyOf(n) + "short"), 258) << n;
  EXPECT_EQ(index.size(), static_cast<std::size_t>(kRecords));
  for (int n = 0; n < kRecords; ++n) {
    const std::string* record = index.Find(KeyOf(n));
    ASSERT_NE(record, nullptr) << n;
    EXPECT_EQ(*record, n % 2 == 0 ? KeyOf(n) + "short" : RecordOf(n, 'a')) << n;
  }
  EXPECT_EQ(index.Find(KeyOf(kRecords)), nullptr);
  EXPECT_EQ(index.Find("18"), nullptr) << "a key cut short is no key";

  index.Clear();
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(index.Find(KeyOf(1)), nullptr);
  EXPECT_EQ(index.Put(RecordOf(1, 'b')), -1);
  EXPECT_EQ(*index.Find(KeyOf(1)), RecordOf(1, 'b'));
}

}  // namespace
}  // namespace vexilo
