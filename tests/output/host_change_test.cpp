#include "output/host_change.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/readers.h"
#include "output_fixture.h"

namespace vexilo {
namespace {

using testing::OutputRun;

constexpr const char* kHostChange = "C/POS/hostchng.dat";
const std::string kSep = "\xFD";

struct GivRow {
  std::string sku, longDescription, price, pluXref, dept, vendor;
};

// Puts GIV detail rows as the reader leaves them and sets the apply count.
void LoadRows(Run& run, const std::vector<GivRow>& rows) {
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const GivRow& r = rows[static_cast<std::size_t>(i)];
    run.detail.PutCell(i, 0, r.sku);
    run.detail.PutCell(i, 2, r.longDescription);
    run.detail.PutCell(i, 3, r.price);
    run.detail.PutCell(i, 5, r.pluXref);
    run.detail.PutCell(i, 8, r.dept);
    run.detail.PutCell(i, 13, r.vendor);
  }
  run.state.applyCount = static_cast<int>(rows.size());
}

std::string Record(const std::string& dept, const std::string& plu, const std::string& upc,
                   const std::string& dn1, const std::string& dn2, const std::string& upr) {
  return "SPIA" + kSep + "DNO" + dept + kSep + "PNO" + plu + kSep + "UPC" + upc + kSep + "DN1" + dn1 + kSep +
         "DN2" + dn2 + kSep + "UPR" + upr + kSep + "UMELB" + kSep + "WTA" + kSep + "\r\r\n";
}

class HostChangeFile : public ::testing::Test {
 protected:
  void SetUp() override { SetupGivColumns(t.run); }
  OutputRun t;
};

TEST_F(HostChangeFile, DocumentedRecordByteForByte) {
  LoadRows(t.run, {{"4011 ", "APPLES                  ", "1.990", "345", "12", "FARM"}});
  EXPECT_TRUE(WriteHostChangeFile(t.run));
  const std::string expected =
      "SPIA\xFD" "DNO12\xFD" "PNO345\xFD" "UPC000000004011\xFD" "DN1APPLES\xFD" "DN2FARM\xFD"
      "UPR00199\xFD" "UMELB\xFD" "WTA\xFD\r\r\n";
  EXPECT_EQ(t.root.Read(kHostChange), expected);
  EXPECT_TRUE(t.view.messages.empty());
}

TEST_F(HostChangeFile, UnitPriceIsTenthsOfTheScaledPriceInFiveDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.990", "00199"}, {"1.99", "00019"},   {"12.5", "00012"},     {"123456", "12345"},
      {"", "00000"},      {" 7.99 ", "00079"}, {"-1.25", "-00012"},   {"1234567", "123456"},
  };
  for (const auto& [price, upr] : cases) {
    SCOPED_TRACE(price);
    OutputRun run;
    SetupGivColumns(run.run);
    LoadRows(run.run, {{"1", "X", price, "2", "3", "V"}});
    WriteHostChangeFile(run.run);
    EXPECT_EQ(run.root.Read(kHostChange), Record("3", "2", "000000000001", "X", "V", upr));
  }
}

TEST_F(HostChangeFile, ValuesAreTrimmedPaddedAndNeverBreakTheRecord) {
  LoadRows(t.run, {
                      {"", "  Salt, Pepper  ", " 1.00 ", " 7 ", "\t9 ", " Acme  "},
                      {"1234567890123", "A\xFD" "B\rC\nD", "2.00", "1", "2", "V\r\n"},
                  });
  WriteHostChangeFile(t.run);
  EXPECT_EQ(t.root.Read(kHostChange), Record("9", "7", "000000000000", "Salt, Pepper", "Acme", "00010") +
                                          Record("2", "1", "234567890123", "A B C D", "V", "00020"));
}

TEST_F(HostChangeFile, WritesOneLinePerRowUpToTheApplyCount) {
  t.root.Write(kHostChange, "previous");
  LoadRows(t.run, {{"1", "A", "1", "1", "1", "V"}, {"2", "B", "2", "2", "2", "V"}, {"3", "C", "3", "3", "3", "V"}});

  t.run.state.applyCount = 0;
  WriteHostChangeFile(t.run);
  EXPECT_EQ(t.root.Read(kHostChange), "previous");

  // An apply count above the rows that exist writes only the rows.
  t.run.state.applyCount = 5;
  WriteHostChangeFile(t.run);
  EXPECT_EQ(t.root.Read(kHostChange), Record("1", "1", "000000000001", "A", "V", "00000") +
                                          Record("2", "2", "000000000002", "B", "V", "00000") +
                                          Record("3", "3", "000000000003", "C", "V", "00000"));
}

TEST_F(HostChangeFile, FailedWriteKeepsTheSourceWaitingAndSaysSo) {
  t.root.MakeDirs("C/POS/hostchng.dat");  // a directory where the file must go
  LoadRows(t.run, {{"1", "A", "1", "1", "1", "V"}});
  EXPECT_FALSE(WriteHostChangeFile(t.run));
  ASSERT_EQ(t.view.messages.size(), 1u);
  EXPECT_EQ(t.view.messages[0].rfind("Could not write [C:\\POS\\hostchng.dat]: ", 0), 0u) << t.view.messages[0];
}

TEST_F(HostChangeFile, ShowPutsEveryNonEmptyLineIntoTheEditBox) {
  t.root.Write(kHostChange, "A\xFD\r\r\n\r\nB\xFD\r\r\nC");
  ShowHostChangeFile(t.run);
  EXPECT_TRUE(t.view.editBoxVisible);
  EXPECT_EQ(t.view.editText, "A\xFD\r\r\nB\xFD\r\r\nC\r\n");
}

TEST_F(HostChangeFile, ShowWithoutTheFileKeepsThePreviousText) {
  t.view.editText = "earlier";
  ShowHostChangeFile(t.run);
  EXPECT_TRUE(t.view.editBoxVisible);
  EXPECT_EQ(t.view.editText, "earlier");
}

}  // namespace
}  // namespace vexilo
