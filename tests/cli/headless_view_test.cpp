// The unattended run's output: each line's syslog priority when the stream
// is the journal's, and the text alone otherwise.
#include "cli/headless_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vexilo {
namespace {

// Rewinds before reading because the view's writes leave the file position at the end.
std::string Contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// Runs the same report twice, with the second and third HeadlessOutput fields on and then off, so
// only the priority prefixes may differ between the two outputs.
TEST(HeadlessView, EachLineCarriesItsPriorityOnlyOnTheJournalsStreams) {
  for (const bool journal : {true, false}) {
    SCOPED_TRACE(journal ? "journal" : "terminal");
    std::FILE* err = std::tmpfile();
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(err && out);
    RunReport report;
    HeadlessView view(err, out, HeadlessOutput{false, journal, journal});
    view.Attach(report);
    // A message with a line break comes out as two lines, each carrying its own priority 3 prefix.
    view.ShowMessage("Failed Socket Connect()\nMessage 1106");
    view.ShowNotice("applied again");
    report.Applied(MaintenanceKind::EXE, "A.EXE", 1);
    report.LeftWaiting("C:\\Store\\Inbound\\B.EXE", "still being written");
    report.LeftWaiting("C:\\Store\\Inbound\\FDN_Maintenance.002",
                       "waiting behind FDN_Maintenance.001");
    report.LeftWaiting("C:\\Store\\Inbound\\FDN_Maintenance.001", "1 of 2 PLU records not applied");
    // Finish returns the exit status it is given.
    EXPECT_EQ(view.Finish(1), 1);

    // Message lines get priority 3 and notices get 4. Files still being written or waiting behind
    // another get 4, but a file with records not applied gets 3. Applied records go to standard
    // output at 6.
    const std::string p3 = journal ? "<3>" : "";
    const std::string p4 = journal ? "<4>" : "";
    const std::string p6 = journal ? "<6>" : "";
    EXPECT_EQ(Contents(err),
              p3 + "Failed Socket Connect()\n" + p3 + "Message 1106\n" + p4 + "applied again\n" +
                  p4 + "left waiting: C:\\Store\\Inbound\\B.EXE (still being written)\n" + p4 +
                  "left waiting: C:\\Store\\Inbound\\FDN_Maintenance.002 (waiting behind "
                  "FDN_Maintenance.001)\n" +
                  p3 +
                  "left waiting: C:\\Store\\Inbound\\FDN_Maintenance.001 (1 of 2 PLU records not "
                  "applied)\n");
    EXPECT_EQ(Contents(out), p6 + "EXE A.EXE: 1 record applied\n");
    std::fclose(err);
    std::fclose(out);
  }
}

// A run without a window has nobody to answer: every question is answered
// No, and standard error says what was asked and what was answered.
TEST(HeadlessView, AQuestionIsAnsweredNoAndSaidOnStandardError) {
  std::FILE* err = std::tmpfile();
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(err && out);
  HeadlessView view(err, out, HeadlessOutput{false, true, true});
  // Every line of the question is echoed with a warning prefix, including the blank line, followed
  // by the answer given.
  EXPECT_FALSE(view.AskYesNo("A.CSV may be applied already.\n\nApply it again now?"));
  EXPECT_EQ(Contents(err),
            "<4>A.CSV may be applied already.\n<4>\n<4>Apply it again now?\n"
            "<4>No operator to answer: No.\n");
  EXPECT_EQ(Contents(out), "");
  std::fclose(err);
  std::fclose(out);
}

}  // namespace
}  // namespace vexilo
