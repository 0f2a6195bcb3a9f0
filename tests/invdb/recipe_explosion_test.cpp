// The recipe-explosion update on a run: which items and entries it deletes,
// what it leaves alone, the archive and Inbound steps, and every failure.
#include "invdb/recipe_explosion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "app/store_paths.h"
#include "inv_check.h"
#include "invdb/inv_file.h"
#include "support/accept.h"
#include "support/chosen_file.h"
#include "support/invdb_fixture.h"
#include "support/recording_view.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BlockStart;
using testing::DifferingBytes;
using testing::ExpRecord;
using testing::InvDirectory;
using testing::InvItems;
using testing::InvKey;
using testing::ItemBlock;
using testing::TempRoot;

constexpr const char* kCannotOpen = "Can not OPEN INV-R \nInventory Database";
constexpr const char* kInboundFile = "C/Store/Inbound/EXP_BIN.001";

std::string Records(const std::vector<std::string>& keys, std::size_t trailing = 0) {
  std::string content;
  for (const std::string& key : keys) content += ExpRecord(key);
  return content + std::string(trailing, 'T');
}

class RecipeExplosionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.MakeStoreTree();
    run.paths = ComputeStorePaths("", "STORE7");
    run.state.SetCurrent(MaintenanceKind::EXP, true);
    file = testing::ChosenFile(run, MaintenanceKind::EXP, SourceMarker::Inbound, "EXP_BIN.001", 1);
  }
  // Accepts the loaded file as the controller does: the update, then the
  // finishing step that archives and consumes it. `from` loads it again (a
  // finished file is no longer loaded).
  Outcome Accept(SourceMarker from = SourceMarker::Inbound) {
    file = testing::ChosenFile(run, MaintenanceKind::EXP, from, "EXP_BIN.001", 1);
    return testing::AcceptLoaded(run, MaintenanceKind::EXP, file);
  }
  // Forty items, three to a leaf, two to an internal node; separators above
  // their child's first key when `raise` is set.
  void BuildStandard(bool raise = false) { db.Build(InvItems(40), {22, 3, 2, raise}); }
  void Snapshot() {
    index = db.Index();
    data = db.Data();
  }
  std::vector<std::string> LiveKeysWithout(const std::vector<int>& deleted) const {
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) {
      if (std::find(deleted.begin(), deleted.end(), i) == deleted.end()) keys.push_back(InvKey(i));
    }
    return keys;
  }
  void ExpectDatabaseUnchanged() const {
    EXPECT_EQ(DifferingBytes(index, db.Index()), std::vector<std::size_t>{});
    EXPECT_EQ(DifferingBytes(data, db.Data()), std::vector<std::size_t>{});
  }
  void ExpectSound() const {
    const inv::CheckReport report = inv::CheckDatabase(db.Index(), db.Data());
    EXPECT_TRUE(report.Sound()) << report.problems.front();
  }

  TempRoot root;
  InvDirectory db{root};
  RecordingView view;
  vexilo::Run run{view};
  LoadedFile file;  // the EXP file Accept applies
  std::string index, data;
};

TEST_F(RecipeExplosionTest, DeletesTheNamedItemsArchivesAndConsumesTheFile) {
  BuildStandard(/*raise=*/true);  // item 3 is the first key under a raised separator
  Snapshot();
  const std::string content =
      Records({InvKey(20), InvKey(3), "NOT IN THE INDEX", InvKey(20), InvKey(39)}, /*trailing=*/88);
  root.Write(kInboundFile, content);

  Accept();

  EXPECT_EQ(view.messages, std::vector<std::string>{});
  EXPECT_EQ(DifferingBytes(data, db.Data()),
            (std::vector<std::size_t>{BlockStart(ItemBlock(3)), BlockStart(ItemBlock(20)),
                                      BlockStart(ItemBlock(39))}));
  EXPECT_EQ(db.Data()[BlockStart(ItemBlock(20))], '\0');
  EXPECT_EQ(db.LiveKeys(), LiveKeysWithout({3, 20, 39}));
  ExpectSound();

  EXPECT_EQ(root.Read("C/Store/EXPmnt/EXP_BIN.000"), content);
  EXPECT_FALSE(root.Exists(kInboundFile));
  EXPECT_EQ(db.OpenDescriptors(), 0);

  EXPECT_EQ(view.progressLower, 0);
  EXPECT_EQ(view.progressUpper, 5);
  EXPECT_EQ(view.progressPositions, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(view.progressVisible);
  EXPECT_EQ(view.waitDepth, 0);
  EXPECT_EQ(view.endResult, 0);
  EXPECT_EQ(run.detail.RowCount(), 0);
}

// Deleted entries stay in the index for good. A file applied again (a kept
// generation from the archive list) finds its items in one run of 200
// deleted entries over 20 leaves: each lookup must cost at most its tree
// path, not a walk along the run to the live entries on either side.
TEST_F(RecipeExplosionTest, ReapplyingAFileOfDeletedItemsReadsAtMostATreePathPerRecord) {
  db.Build(InvItems(400), {22, 10, 10, false});  // 40 leaves under 4 internal nodes: 3 levels
  std::vector<std::string> keys;
  for (int i = 100; i < 300; ++i) keys.push_back(InvKey(i));
  const std::string content = Records(keys);
  root.Write(kInboundFile, content);
  ASSERT_EQ(Accept().status, Outcome::Status::Applied);
  Snapshot();

  root.Write(kInboundFile, content);
  BlockStats() = InvBlockStats{};
  EXPECT_EQ(Accept().status, Outcome::Status::Applied);

  EXPECT_LE(BlockStats().indexReads, 3u * keys.size());
  EXPECT_LE(BlockStats().dataReads, 3u);  // the header and block 3: no item block
  ExpectDatabaseUnchanged();
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(RecipeExplosionTest, AFileWithoutAWholeRecordChangesNothingButIsArchivedAndConsumed) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{255}}) {
    SCOPED_TRACE(size);
    BuildStandard();
    Snapshot();
    const std::string content(size, 'x');
    root.Write(kInboundFile, content);
    Accept();
    ExpectDatabaseUnchanged();
    EXPECT_EQ(view.progressUpper, 0);
    EXPECT_TRUE(view.progressPositions.empty());
    EXPECT_EQ(root.Read("C/Store/EXPmnt/EXP_BIN.000"), content);
    EXPECT_FALSE(root.Exists(kInboundFile));
    EXPECT_TRUE(view.messages.empty());
  }
}

TEST_F(RecipeExplosionTest, AFileFromTheArchiveListStaysWhereItIs) {
  BuildStandard();
  const std::string applied = Records({InvKey(7)});
  root.Write("C/Store/EXPmnt/EXP_BIN.000", Records({InvKey(1)}));
  root.Write("C/Store/EXPmnt/EXP_BIN.001", applied);
  Accept(SourceMarker::Archive);

  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(db.LiveKeys(), LiveKeysWithout({7}));
  EXPECT_EQ(file.path, "C:\\Store\\EXPmnt\\EXP_BIN.001");
  EXPECT_EQ(root.Read("C/Store/EXPmnt/EXP_BIN.000"), applied);
  EXPECT_EQ(root.Read("C/Store/EXPmnt/EXP_BIN.002"), applied);
}

struct OpenFailure {
  const char* name;
  bool removeData;
  bool removeIndex;
  std::uint16_t keyLength;
  // After each message: the file's path (data, index) and why it did not open.
  std::vector<std::pair<int, const char*>> causes;  // 0: INV-R, 1: INV-R.XXX
};

class RecipeExplosionOpenFailure : public RecipeExplosionTest,
                                   public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(RecipeExplosionOpenFailure, SaysWhichFileAndWhyEndsTheDialogAndChangesNothing) {
  const OpenFailure& c = GetParam();
  auto items = InvItems(40);
  for (inv::BuildItem& item : items) item.key.resize(9);  // "ITEM00000", padded to the key length
  db.Build(std::move(items), {c.keyLength, 0, 0, false});
  if (c.removeData) std::remove(db.DataPath().c_str());
  if (c.removeIndex) std::remove(db.IndexPath().c_str());
  Snapshot();
  root.Write(kInboundFile, Records({InvKey(2)}));

  const Outcome outcome = Accept();

  std::vector<std::string> expected;
  for (const auto& [which, why] : c.causes) {
    const std::string path = which == 0 ? db.DataPath() : db.IndexPath();
    const std::string cause = why[0] == ':' ? path + why : why;
    expected.push_back(std::string(kCannotOpen) + "\n" + cause);
    EXPECT_NE(outcome.reason.find(cause), std::string::npos) << outcome.reason;
  }
  EXPECT_EQ(view.messages, expected);
  EXPECT_EQ(outcome.status, Outcome::Status::KeepWaiting);
  EXPECT_EQ(view.endResult, kIdOk);
  ExpectDatabaseUnchanged();
  EXPECT_TRUE(root.Exists(kInboundFile));
  EXPECT_FALSE(root.Exists("C/Store/EXPmnt/EXP_BIN.000"));
  EXPECT_EQ(db.OpenDescriptors(), 0);  // the file that did open is closed again
}

constexpr const char* kMissing = ": No such file or directory";

INSTANTIATE_TEST_SUITE_P(
    Cases, RecipeExplosionOpenFailure,
    ::testing::Values(OpenFailure{"DataMissing", true, false, 22, {{0, kMissing}}},
                      OpenFailure{"IndexMissing", false, true, 22, {{1, kMissing}}},
                      OpenFailure{"BothMissing", true, true, 22, {{0, kMissing}, {1, kMissing}}},
                      OpenFailure{"KeyLengthNot22",
                                  false,
                                  false,
                                  16,
                                  {{1, "INV-R.XXX: its keys are 16 bytes long, not 22"}}}),
    [](const ::testing::TestParamInfo<OpenFailure>& p) { return std::string(p.param.name); });

TEST_F(RecipeExplosionTest, AMissingFileIsReportedAndTheDatabaseClosed) {
  BuildStandard();
  Snapshot();
  EXPECT_EQ(Accept().status, Outcome::Status::KeepWaiting);
  EXPECT_EQ(view.messages, std::vector<std::string>{" NO Items are in Mnt LIST"});
  ExpectDatabaseUnchanged();  // open marks back at 0
  EXPECT_EQ(db.OpenDescriptors(), 0);
  EXPECT_EQ(view.endResult, 0);
}

// Another process holding a file open for writing, until destroyed.
class Writer {
 public:
  explicit Writer(const std::string& path) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      char c = fd >= 0 ? '1' : '0';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = '0';
    opened_ = ::read(ready[0], &c, 1) == 1 && c == '1';
    ::close(ready[0]);
  }
  ~Writer() {
    ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool opened() const { return opened_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool opened_ = false;
};

TEST_F(RecipeExplosionTest, AFileStillBeingWrittenIsLeftWaiting) {
  BuildStandard();
  Snapshot();
  root.Write(kInboundFile, Records({InvKey(2)}));
  run.state.unattended = true;
  {
    const Writer writer(root.At(kInboundFile));
    ASSERT_TRUE(writer.opened());
    EXPECT_EQ(Accept().status, Outcome::Status::KeepWaiting);
  }
  EXPECT_EQ(view.messages, std::vector<std::string>{" OPENING Merge file failed"});
  ExpectDatabaseUnchanged();
  EXPECT_EQ(db.OpenDescriptors(), 0);
  EXPECT_TRUE(root.Exists(kInboundFile));
  ASSERT_EQ(run.report.Causes().size(), 1u);
  EXPECT_NE(run.report.Causes()[0].find("EXP_BIN.001"), std::string::npos);
}

// A damaged leaf fails the lookups that reach it; the other records are
// applied, the file stays for a run after the repair, and that run applies
// the rest (what was applied before is simply not found again).
TEST_F(RecipeExplosionTest, RecordsWhoseLookupFailsKeepTheFileForARunAfterTheRepair) {
  BuildStandard();
  const std::string sound = db.Index();
  std::string damaged = sound;
  const std::size_t leafOf30 = BlockStart(5 + 2 * 10);  // items 30 to 32
  damaged[leafOf30 + 5] = static_cast<char>(200);
  db.SetIndex(damaged);
  const std::string content = Records({InvKey(1), InvKey(30), InvKey(35)});
  root.Write(kInboundFile, content);
  run.state.unattended = true;

  EXPECT_EQ(Accept().status, Outcome::Status::KeepWaiting);

  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find("1 of 3"), std::string::npos) << view.messages[0];
  EXPECT_NE(view.messages[0].find("EXP_BIN.001"), std::string::npos) << view.messages[0];
  EXPECT_TRUE(run.report.Failed());
  EXPECT_EQ(root.Read(kInboundFile), content);
  EXPECT_FALSE(root.Exists("C/Store/EXPmnt/EXP_BIN.000"));
  EXPECT_EQ(testing::U16At(db.Index(), 8), 0);
  EXPECT_EQ(db.Data()[BlockStart(ItemBlock(1))], '\0');
  EXPECT_EQ(db.Data()[BlockStart(ItemBlock(35))], '\0');
  EXPECT_NE(db.Data()[BlockStart(ItemBlock(30))], '\0');

  std::string repaired = db.Index();
  repaired[leafOf30 + 5] = 3;
  db.SetIndex(repaired);
  view.messages.clear();
  Accept();
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(db.LiveKeys(), LiveKeysWithout({1, 30, 35}));
  ExpectSound();
  EXPECT_FALSE(root.Exists(kInboundFile));
  EXPECT_EQ(root.Read("C/Store/EXPmnt/EXP_BIN.000"), content);
}

TEST_F(RecipeExplosionTest, AnItemBlockThatCannotBeWrittenIsReportedAndItsEntryStillDeleted) {
  BuildStandard();
  root.Write(kInboundFile, Records({InvKey(2), InvKey(39)}));
  void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  rlimit lowered = previous;
  lowered.rlim_cur = BlockStart(ItemBlock(39));  // below item 39, above every index block
  ::setrlimit(RLIMIT_FSIZE, &lowered);
  Accept();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find("1 of 2 item blocks"), std::string::npos) << view.messages[0];
  EXPECT_EQ(db.LiveKeys(), LiveKeysWithout({2, 39}));
  EXPECT_NE(db.Data()[BlockStart(ItemBlock(39))], '\0');
  EXPECT_FALSE(root.Exists(kInboundFile));
}

// Both files are needed: with only one of them open nothing is touched.
TEST_F(RecipeExplosionTest, ARecordNeedsBothFilesOfTheDatabase) {
  for (const bool keepData : {false, true}) {
    SCOPED_TRACE(keepData ? "index missing" : "data missing");
    BuildStandard();
    std::remove((keepData ? db.IndexPath() : db.DataPath()).c_str());
    Snapshot();
    InvDatabase database;
    ASSERT_EQ(database.data() != nullptr, keepData);
    ASSERT_EQ(database.index() != nullptr, !keepData);
    std::string record = ExpRecord(InvKey(1));
    EXPECT_EQ(ApplyExplosionRecord(database, reinterpret_cast<std::uint8_t*>(record.data())),
              ExplosionOutcome::NoDatabase);
    EXPECT_TRUE(database.Close());
    ExpectDatabaseUnchanged();
  }
}

}  // namespace
}  // namespace vexilo
