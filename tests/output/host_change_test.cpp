/*
 * Tests for the scales' host change file C/POS/hostchng.dat built from GIV maintenance rows. Each
 * row becomes one record of tagged fields separated by the byte 0xFD and ended by CR CR LF. Rows
 * reach the writer in two ways: through the detail list, filled by the reader or by LoadRows and
 * then written by WriteHostChangeFile, or through ConvertGivFileForScales, which reads the GIV
 * file line by line when unattended. HostChangeFromFile requires both ways to give identical
 * bytes. ShowHostChangeFile puts the written file into the view's edit box and returns the run's
 * outcome.
 */
#include "output/host_change.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "intake/readers.h"
#include "output_fixture.h"

namespace vexilo {
namespace {

using testing::OutputRun;

constexpr const char* kHostChange = "C/POS/hostchng.dat";
// The field separator byte used in every record.
const std::string kSep = "\xFD";

// The six GIV columns the writer reads.
struct GivRow {
  std::string sku, longDescription, price, pluXref, dept, vendor;
};

// Puts GIV detail rows as the reader leaves them and sets the apply count.
void LoadRows(OutputRun& t, const std::vector<GivRow>& rows) {
  Run& run = t.run;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const GivRow& r = rows[static_cast<std::size_t>(i)];
    run.detail.PutCell(i, 0, r.sku);
    run.detail.PutCell(i, 2, r.longDescription);
    run.detail.PutCell(i, 3, r.price);
    run.detail.PutCell(i, 5, r.pluXref);
    run.detail.PutCell(i, 8, r.dept);
    run.detail.PutCell(i, 13, r.vendor);
  }
  t.file.records = static_cast<int>(rows.size());
}

// Field order: SPIA, DNO department, PNO PLU, UPC, DN1 description, DN2 vendor, UPR unit price,
// then the fixed UMELB and WTA fields and CR CR LF. Callers pass the already formatted values.
std::string Record(const std::string& dept, const std::string& plu, const std::string& upc,
                   const std::string& dn1, const std::string& dn2, const std::string& upr) {
  return "SPIA" + kSep + "DNO" + dept + kSep + "PNO" + plu + kSep + "UPC" + upc + kSep + "DN1" +
         dn1 + kSep + "DN2" + dn2 + kSep + "UPR" + upr + kSep + "UMELB" + kSep + "WTA" + kSep +
         "\r\r\n";
}

class HostChangeFile : public ::testing::Test {
 protected:
  void SetUp() override { SetupGivColumns(t.run); }
  OutputRun t;
};

TEST_F(HostChangeFile, RecordByteForByte) {
  // The sku "4011 " is trimmed and zero-padded to 12 digits, and the description loses its
  // trailing spaces.
  LoadRows(t, {{"4011 ", "APPLES                  ", "1.990", "345", "12", "FARM"}});
  EXPECT_TRUE(WriteHostChangeFile(t.run, t.file.records));
  const std::string expected =
      "SPIA\xFD"
      "DNO12\xFD"
      "PNO345\xFD"
      "UPC000000004011\xFD"
      "DN1APPLES\xFD"
      "DN2FARM\xFD"
      "UPR00199\xFD"
      "UMELB\xFD"
      "WTA\xFD\r\r\n";
  EXPECT_EQ(t.root.Read(kHostChange), expected);
  EXPECT_TRUE(t.view.messages.empty());
}

TEST_F(HostChangeFile, UnitPriceIsTenthsOfTheScaledPriceInFiveDigits) {
  // The dot is dropped, the digits are divided by ten (truncating) and padded to five digits. For
  // example "1.990" -> 1990/10 = 199 -> "00199", "1.99" -> 19, "12.5" -> 12, and "-1.25" -> -12
  // gives "-00012". A wider result is not cut: "1234567" -> "123456". An empty price gives
  // "00000".
  const std::pair<const char*, const char*> cases[] = {
      {"1.990", "00199"}, {"1.99", "00019"},   {"12.5", "00012"},   {"123456", "12345"},
      {"", "00000"},      {" 7.99 ", "00079"}, {"-1.25", "-00012"}, {"1234567", "123456"},
  };
  for (const auto& [price, upr] : cases) {
    SCOPED_TRACE(price);
    OutputRun run;
    SetupGivColumns(run.run);
    LoadRows(run, {{"1", "X", price, "2", "3", "V"}});
    WriteHostChangeFile(run.run, run.file.records);
    EXPECT_EQ(run.root.Read(kHostChange), Record("3", "2", "000000000001", "X", "V", upr));
  }
}

TEST_F(HostChangeFile, ValuesAreTrimmedPaddedAndNeverBreakTheRecord) {
  // An empty sku gives 12 zeros, and a 13-digit sku keeps its last 12 digits. Blanks and tabs are
  // trimmed and a comma in a value is kept. 0xFD, CR and LF inside a value each become a space ("A
  // B C D"), and the vendor "V\r\n" trims to "V".
  LoadRows(t, {
                  {"", "  Salt, Pepper  ", " 1.00 ", " 7 ", "\t9 ", " Acme  "},
                  {"1234567890123",
                   "A\xFD"
                   "B\rC\nD",
                   "2.00", "1", "2", "V\r\n"},
              });
  WriteHostChangeFile(t.run, t.file.records);
  EXPECT_EQ(t.root.Read(kHostChange),
            Record("9", "7", "000000000000", "Salt, Pepper", "Acme", "00010") +
                Record("2", "1", "234567890123", "A B C D", "V", "00020"));
}

TEST_F(HostChangeFile, WritesOneLinePerRowUpToTheApplyCount) {
  t.root.Write(kHostChange, "previous");
  LoadRows(t, {{"1", "A", "1", "1", "1", "V"},
               {"2", "B", "2", "2", "2", "V"},
               {"3", "C", "3", "3", "3", "V"}});

  // An apply count of 0 writes nothing, and the previous file stays.
  t.file.records = 0;
  WriteHostChangeFile(t.run, t.file.records);
  EXPECT_EQ(t.root.Read(kHostChange), "previous");

  // An apply count above the rows that exist writes only the rows.
  t.file.records = 5;
  WriteHostChangeFile(t.run, t.file.records);
  // Prices of "1" become 1/10 = 0, hence "00000".
  EXPECT_EQ(t.root.Read(kHostChange), Record("1", "1", "000000000001", "A", "V", "00000") +
                                          Record("2", "2", "000000000002", "B", "V", "00000") +
                                          Record("3", "3", "000000000003", "C", "V", "00000"));
}

TEST_F(HostChangeFile, FailedWriteKeepsTheSourceWaitingAndSaysSo) {
  // Expected to fail with a message that begins with the file's Windows path.
  t.root.MakeDirs("C/POS/hostchng.dat");  // a directory where the file must go
  LoadRows(t, {{"1", "A", "1", "1", "1", "V"}});
  EXPECT_FALSE(WriteHostChangeFile(t.run, t.file.records));
  ASSERT_EQ(t.view.messages.size(), 1u);
  EXPECT_EQ(t.view.messages[0].rfind("Could not write [C:\\POS\\hostchng.dat]: ", 0), 0u)
      << t.view.messages[0];
}

TEST_F(HostChangeFile, ShowPutsEveryNonEmptyLineIntoTheEditBox) {
  // The file is read as lines ending in CR LF, and the blank line is dropped. Each kept line, the
  // last included, gets CR LF back, so a record's own CR CR LF survives.
  t.root.Write(kHostChange, "A\xFD\r\r\n\r\nB\xFD\r\r\nC");
  ShowHostChangeFile(t.run, t.file);
  EXPECT_TRUE(t.view.editBoxVisible);
  EXPECT_EQ(t.view.editText, "A\xFD\r\r\nB\xFD\r\r\nC\r\n");
}

TEST_F(HostChangeFile, ShowWithoutTheFileKeepsThePreviousText) {
  // With no file the edit box is still shown and keeps its earlier text.
  t.view.editText = "earlier";
  ShowHostChangeFile(t.run, t.file);
  EXPECT_TRUE(t.view.editBoxVisible);
  EXPECT_EQ(t.view.editText, "earlier");
}

// A run nobody watches converts the GIV file line by line, without the detail
// list: every file must give the very bytes the dialog writes from its rows.
class HostChangeFromFile : public ::testing::Test {
 protected:
  struct Written {
    int rows = 0;
    bool ok = false;
    std::string bytes;
  };

  // Writes the GIV content as the inbound file and selects it as the run's file, attended or not.
  static void Select(OutputRun& t, const std::string& content, bool unattended) {
    SetupGivColumns(t.run);
    t.root.Write("C/Store/Inbound/GIV_Maintenance.001", content);
    t.file.marker = SourceMarker::Inbound;
    t.file.name = "GIV_Maintenance.001";
    t.file.path = "C:\\Store\\Inbound\\GIV_Maintenance.001";
    t.run.state.unattended = unattended;
  }
  static Written ByTheDialog(const std::string& content) {
    OutputRun t;
    Select(t, content, false);
    Written w;
    // ReadGivFile returns the row count; the test below expects -1 when the GIV file is missing.
    w.rows = ReadGivFile(t.run, t.file);
    // With fewer than one row nothing is written, and that counts as success.
    w.ok = w.rows < 1 || WriteHostChangeFile(t.run, t.file.records);
    if (t.root.Exists(kHostChange)) w.bytes = t.root.Read(kHostChange);
    return w;
  }
  // The POS directory holds nothing but the scales' file afterwards.
  static std::vector<std::string> PosNames(const OutputRun& t) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(t.root.At("C/POS"))) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(HostChangeFromFile, UnattendedConversionWritesTheBytesTheDialogWrites) {
  const std::string vendorLast = "1,short,long description,2.00,1,5,0,0,8,0,0,0,0,VENDOR NAME";
  std::string manyFields = "4011,APPLE,APPLES,1.990,,345,,,12,,,,,FARM";
  // Forty extra fields after the vendor field.
  for (int i = 0; i < 40; ++i) manyFields += ",x" + std::to_string(i);
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"header, CR LF, Ctrl-Z ends the file",
       "SKU,Short,Long,Price\r\n4011,APPLE,APPLES~RED,1.990,,345,,,12,,,,,FARM,1\r\n\x1A"
       "4012,X,Y,1,,,,,,,,,,Z\r\n"},
      {"long key, blanks, leading tilde",
       "1,apple,b,1,,,,,,,,,,vendor\n  123456789,S, ~tilde first,12.5,1,77,0,0, 9 ,0,0,0,0,  Acme  "
       "\n"},
      {"no comma: the line is the key as it stands", "12345678901234567890123\n"},
      {"vendor is the last field, no line end", vendorLast},
      {"vendor followed by many more fields", manyFields + "\n"},
      {"separator byte and a lone CR in values",
       "7,a,desc\xFD"
       "x,1.00,1,2\r3,4,5,6,7,8,9,V\xFDW\n"},
      {"short lines skipped, a later non-digit line is a row",
       "1234,short\n4011,A,B,1.00,1,2,3,4,5,6,7,8,9,V\nNOT A DIGIT LINE,,,,,,,,,,,,,,\n"},
      {"negative, empty and exponent prices",
       "1,a,b,-1.25,,,,,,,,,,v\n2,a,b,,,,,,,,,,,v\n3,a,b,1e3,,,,,,,,,,v\n"},
      {"fewer fields than the record reads", "40000000000000000001,A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Written dialog = ByTheDialog(c.content);
    ASSERT_GE(dialog.rows, 1);
    ASSERT_FALSE(dialog.bytes.empty());

    OutputRun t;
    Select(t, c.content, true);
    bool written = false;
    // The unattended run must give the dialog's row count and bytes, leave the detail list empty,
    // set the record count and let ShowHostChangeFile report Applied with that many done.
    EXPECT_EQ(ConvertGivFileForScales(t.run, t.file, written), dialog.rows);
    EXPECT_TRUE(written);
    EXPECT_EQ(t.root.Read(kHostChange), dialog.bytes);
    EXPECT_EQ(t.run.detail.RowCount(), 0) << "no list is filled";
    EXPECT_EQ(t.file.records, dialog.rows);
    const Outcome shown = ShowHostChangeFile(t.run, t.file);
    EXPECT_EQ(shown.status, Outcome::Status::Applied);
    EXPECT_EQ(shown.done, dialog.rows);
    EXPECT_TRUE(t.view.messages.empty());
  }
}

// Nothing read, nothing replaced: a GIV file without rows, or one that is
// not there, leaves the scales' previous file and no temporary file.
TEST_F(HostChangeFromFile, UnattendedConversionWithoutRowsLeavesThePreviousFile) {
  struct Case {
    const char* name;
    const char* content;  // null: no GIV file at all
    int rows;
  };
  // A header-only file gives 0 rows and a missing one -1. In both, written stays true, the
  // previous file remains and Show reports NothingToApply.
  const Case cases[] = {
      {"header only", "SKU,Short,Long,Price 1,Tax,PLU\n", 0},
      {"missing", nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputRun t;
    Select(t, c.content != nullptr ? c.content : "", true);
    if (c.content == nullptr)
      std::filesystem::remove(t.root.At("C/Store/Inbound/GIV_Maintenance.001"));
    t.root.Write(kHostChange, "previous");
    bool written = false;
    EXPECT_EQ(ConvertGivFileForScales(t.run, t.file, written), c.rows);
    EXPECT_TRUE(written);
    EXPECT_EQ(t.root.Read(kHostChange), "previous");
    EXPECT_EQ(PosNames(t), std::vector<std::string>{"hostchng.dat"});
    EXPECT_EQ(ShowHostChangeFile(t.run, t.file).status, Outcome::Status::NothingToApply);
  }
}

// The scales' file cannot be replaced: said once, the previous file stays,
// and the caller learns it was not written.
TEST_F(HostChangeFromFile, UnattendedConversionThatCannotWriteSaysSo) {
  OutputRun t;
  Select(t, "4011,APPLE,APPLES,1.990,,345,,,12,,,,,FARM\n", true);
  // Whatever is at the scales' path is removed so a directory can take its name.
  std::filesystem::remove(t.root.At("C/POS/hostchng.dat"));
  t.root.MakeDirs("C/POS/hostchng.dat");
  bool written = true;
  // The row is still read and counted, but written comes back false, exactly one message is
  // posted, and the directory is the only name left in C/POS.
  EXPECT_EQ(ConvertGivFileForScales(t.run, t.file, written), 1);
  EXPECT_FALSE(written);
  ASSERT_EQ(t.view.messages.size(), 1u);
  EXPECT_EQ(t.view.messages[0].rfind("Could not write [C:\\POS\\hostchng.dat]: ", 0), 0u)
      << t.view.messages[0];
  EXPECT_EQ(PosNames(t), std::vector<std::string>{"hostchng.dat"});
}

}  // namespace
}  // namespace vexilo
