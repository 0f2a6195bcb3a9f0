// File operations on path texts: status, directory creation on drives and
// shares, atomic copies and writes, deletes, non-overwriting renames, reads.
#include "platform/file_ops.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "platform/digest.h"
#include "support/temp_root.h"

namespace vexilo::platform {
namespace {

namespace fs = std::filesystem;
using vexilo::testing::ScopedEnv;
using vexilo::testing::TempRoot;

// Sorted names of every entry in one directory, hidden ones included, so a listing can be compared
// whole and any temporary file left behind makes it differ.
std::vector<std::string> NamesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Descriptors this process has open now: a failure path that forgets to
// close one shows up as a count that grows.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  // The directory handle this loop opens is itself an entry, but it is counted on every call, so
  // counts taken before and after another call can still be compared.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Keeps only the permission bits, since 07777 drops the file-type bits; lstat reads a link's own
// mode, and because st starts zeroed a path lstat cannot read gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(FileStatus, ReportsSizeTimeAndTypeWithoutFollowingLinks) {
  TempRoot root;
  root.Write("C/Store/Inbound/a.txt", "12345");
  const fs::path file = root.At("C/Store/Inbound/a.txt");
  // Pins the modification time to an exact second count, so lastWrite can be compared with that
  // same number.
  const auto fixed = std::filesystem::file_time_type::clock::from_sys(
      std::chrono::sys_seconds(std::chrono::seconds(1047632707)));
  fs::last_write_time(file, fixed);
  fs::create_symlink(file, root.At("C/Store/Inbound/link.txt"));

  // Lower-case "c:\store\inbound\A.TXT" must find C/Store/Inbound/a.txt, so each component is
  // matched without regard to case.
  const auto status = GetStatus("c:\\store\\inbound\\A.TXT");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->size, 5);
  EXPECT_EQ(status->lastWrite, 1047632707);
  EXPECT_TRUE(status->isRegular);
  EXPECT_FALSE(status->isDirectory);

  // The link is reported as itself: it exists but is not regular, even though its target is, and
  // so FileExists is false for it.
  const auto link = GetStatus("C:\\Store\\Inbound\\link.txt");
  ASSERT_TRUE(link.has_value());
  EXPECT_FALSE(link->isRegular);
  EXPECT_FALSE(FileExists("C:\\Store\\Inbound\\link.txt"));
  EXPECT_TRUE(FileExists("C:\\Store\\Inbound\\a.txt"));

  EXPECT_TRUE(GetStatus("C:\\Store\\Inbound")->isDirectory);
  // A trailing backslash and a last component in other case still name the directory.
  EXPECT_TRUE(DirectoryExists("C:\\Store\\INBOUND\\"));
  EXPECT_FALSE(DirectoryExists("C:\\Store\\Inbound\\a.txt"));
  EXPECT_FALSE(FileExists("C:\\Store\\Inbound"));
  // A missing path gives an empty optional, not a status with all flags false.
  EXPECT_FALSE(GetStatus("C:\\Store\\Inbound\\missing").has_value());
}

TEST(MakeDirectory, CreatesTheRootAndDriveButNeverAShare) {
  TempRoot root;
  // The first MakeDirectory must also create this root and the drive directory "C", because
  // neither exists yet.
  const ScopedEnv storeRoot("VEXILO_ROOT", root.At("srv/store"));  // a root that does not exist yet
  EXPECT_TRUE(MakeDirectory("C:\\Store"));
  EXPECT_TRUE(fs::is_directory(root.At("srv/store/C/Store")));
  EXPECT_TRUE(MakeDirectory("C:\\Store\\Inbound"));
  // The creation step's "\InBound" names the existing directory.
  EXPECT_FALSE(MakeDirectory("C:\\Store\\InBound"));
  // Only "Inbound" is listed, so the call in other case neither made a second directory nor
  // renamed the first.
  EXPECT_EQ(NamesIn(root.At("srv/store/C/Store")), std::vector<std::string>{"Inbound"});
  // One level only.
  EXPECT_FALSE(MakeDirectory("C:\\A\\B"));
  // The refused call created nothing, not even the missing parent "A".
  EXPECT_FALSE(fs::exists(root.At("srv/store/C/A")));

  // An unreachable share: nothing made.
  EXPECT_FALSE(MakeDirectory("\\\\STORE2\\C\\Store"));
  // Shares map under the root to UNC/<server>/<share>, so \\STORE2\C\Store is UNC/STORE2/C/Store;
  // the refusal left not even "UNC" behind.
  EXPECT_FALSE(fs::exists(root.At("srv/store/UNC")));
  // The share directory itself is never made, even when its server is there.
  fs::create_directories(root.At("srv/store/UNC/STORE2"));
  EXPECT_FALSE(MakeDirectory("\\\\STORE2\\C"));
  EXPECT_FALSE(fs::exists(root.At("srv/store/UNC/STORE2/C")));
  // A mounted share: directories are made on it.
  fs::create_directories(root.At("srv/store/UNC/STORE2/C"));
  // Server and share given in lower case still find the upper-case STORE2 and C directories made
  // above.
  EXPECT_TRUE(MakeDirectory("\\\\store2\\c\\Store"));
  EXPECT_TRUE(fs::is_directory(root.At("srv/store/UNC/STORE2/C/Store")));
}

// Each test starts with a new program in Inbound at mode 0750 and an old one in C/POS at mode
// 0600, so a copy shows both in the target's content and in the mode it ends with.
class CopyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.MakeStoreTree();
    root.Write("C/Store/Inbound/SETUP.EXE", "new program");
    ::chmod(root.At("C/Store/Inbound/SETUP.EXE").c_str(), 0750);
    root.Write("C/POS/setup.exe", "old program");
    ::chmod(root.At("C/POS/setup.exe").c_str(), 0600);
  }
  TempRoot root;
};

TEST_F(CopyFileTest, ReplacesTheTargetKeepingTheSourcePermissions) {
  // The target is named in upper case, so the existing lower-case setup.exe must be replaced
  // rather than joined by a second file.
  const OpResult result = CopyFile("C:\\Store\\Inbound\\SETUP.EXE", "C:\\POS\\SETUP.EXE");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(root.Read("C/POS/setup.exe"), "new program");
  // 0750 is the source's mode, not the replaced file's 0600, so the copy carries the source's
  // permissions.
  EXPECT_EQ(ModeOf(root.At("C/POS/setup.exe")), 0750u);
  EXPECT_EQ(NamesIn(root.At("C/POS")), std::vector<std::string>{"setup.exe"});  // no temp left
  EXPECT_EQ(root.Read("C/Store/Inbound/SETUP.EXE"), "new program");
}

TEST_F(CopyFileTest, CreatesAMissingTargetAndCopiesOntoItselfHarmlessly) {
  // A missing target file is created; its directory must already exist, as the NoSuchDir case
  // further on shows.
  ASSERT_TRUE(CopyFile("C:\\Store\\Inbound\\SETUP.EXE", "C:\\Store\\ALLmnt\\SETUP.EXE").ok);
  EXPECT_EQ(root.Read("C/Store/ALLmnt/SETUP.EXE"), "new program");
  // Source and target differ only in case and so name one file; the copy must succeed without
  // emptying the file it reads.
  ASSERT_TRUE(CopyFile("C:\\Store\\Inbound\\SETUP.EXE", "C:\\Store\\inbound\\setup.exe").ok);
  EXPECT_EQ(root.Read("C/Store/Inbound/SETUP.EXE"), "new program");
}

TEST_F(CopyFileTest, FailuresReportTheSystemTextAndLeaveTheTargetAsItWas) {
  // A link, a pipe and a directory give the cases below objects that exist but are not regular
  // files.
  fs::create_symlink(root.At("C/Store/Inbound/SETUP.EXE"), root.At("C/Store/Inbound/LINK.EXE"));
  ASSERT_EQ(::mkfifo(root.At("C/Store/Inbound/PIPE.EXE").c_str(), 0600), 0);
  fs::create_directories(root.At("C/POS/DIR.EXE"));
  struct Case {
    const char* from;
    const char* to;
  } cases[] = {
      {"C:\\Store\\Inbound\\MISSING.EXE", "C:\\POS\\setup.exe"},
      {"C:\\Store\\Inbound\\LINK.EXE", "C:\\POS\\setup.exe"},  // links are never copied
      {"C:\\Store\\Inbound\\PIPE.EXE", "C:\\POS\\setup.exe"},  // nor pipes (and no hang)
      {"C:\\Store\\Inbound", "C:\\POS\\setup.exe"},
      {"C:\\Store\\Inbound\\SETUP.EXE", "C:\\POS\\DIR.EXE"},  // target is a directory
      {"C:\\Store\\Inbound\\SETUP.EXE", "C:\\NoSuchDir\\setup.exe"},
      {"C:\\Store\\Inbound\\SETUP.EXE", "\\\\STORE2\\C\\POS\\setup.exe"},  // unreachable share
      {"C:\\Store\\Inbound\\SETUP.EXE", "C:\\POS\\bad:name"},
  };
  for (const Case& c : cases) {
    // Descriptors are counted around each call, so an early return that leaves the source or a
    // temporary open fails that case.
    const std::size_t descriptors = OpenDescriptors();
    const OpResult result = CopyFile(c.from, c.to);
    EXPECT_FALSE(result.ok) << c.from << " -> " << c.to;
    EXPECT_FALSE(result.error.empty()) << c.from << " -> " << c.to;
    EXPECT_EQ(OpenDescriptors(), descriptors) << c.from << " -> " << c.to;
  }
  // Every case failed without touching the old target or leaving a temporary file in C/POS.
  EXPECT_EQ(root.Read("C/POS/setup.exe"), "old program");
  EXPECT_EQ(NamesIn(root.At("C/POS")), (std::vector<std::string>{"DIR.EXE", "setup.exe"}));
  // The directory given as a target was neither filled nor replaced.
  EXPECT_TRUE(fs::is_empty(root.At("C/POS/DIR.EXE")));
}

// A write that fails half-way (here the file size limit, as a full disk would)
// must not leave half a file behind or damage the old one.
TEST_F(CopyFileTest, AWriteFailingHalfWayLeavesTheOldTarget) {
  // 300000 bytes against the 100000-byte limit set below, so the write fails part-way through.
  root.Write("C/Store/Inbound/BIG.EXE", std::string(300000, 'x'));
  root.Write("C/POS/BIG.EXE", "old");
  // The size limit is set only in the child, so it cannot reach this process or other tests; the
  // child reports through its exit code: 0 for the expected failure, 1 for a wrong result, 2 for a
  // leaked descriptor.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit {100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::size_t descriptors = OpenDescriptors();
    const OpResult result = CopyFile("C:\\Store\\Inbound\\BIG.EXE", "C:\\POS\\BIG.EXE");
    if (OpenDescriptors() != descriptors) ::_exit(2);  // the source or the temp file left open
    ::_exit(!result.ok && result.error == "File too large" ? 0 : 1);
  }
  int status = 0;
  // The parent requires a normal exit with code 0, so a child killed by a signal also fails the
  // test.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The old content survives the failed copy, and the listing shows no temporary file left.
  EXPECT_EQ(root.Read("C/POS/BIG.EXE"), "old");
  EXPECT_EQ(NamesIn(root.At("C/POS")), (std::vector<std::string>{"BIG.EXE", "setup.exe"}));
}

// Only a regular file is deleted; every refusal carries an error text: the system's for a missing
// file or an impossible name, or "not a regular file".
TEST(DeleteFile, DeletesRegularFilesOnly) {
  TempRoot root;
  root.Write("C/Store/Inbound/a.EXE", "a");
  root.Write("C/Store/Inbound/target", "t");
  fs::create_symlink(root.At("C/Store/Inbound/target"), root.At("C/Store/Inbound/l.EXE"));
  fs::create_directories(root.At("C/Store/Inbound/d.EXE"));
  ASSERT_EQ(::mkfifo(root.At("C/Store/Inbound/p.EXE").c_str(), 0600), 0);

  // "A.exe" deletes "a.EXE", because names are matched without regard to case.
  EXPECT_TRUE(DeleteFile("C:\\Store\\Inbound\\A.exe"));
  EXPECT_FALSE(root.Exists("C/Store/Inbound/a.EXE"));
  struct Case {
    const char* path;
    const char* error;
  } cases[] = {
      {"C:\\Store\\Inbound\\l.EXE", "not a regular file"},  // the link, not its target
      {"C:\\Store\\Inbound\\d.EXE", "not a regular file"},
      {"C:\\Store\\Inbound\\p.EXE", "not a regular file"},
      {"C:\\Store\\Inbound\\missing.EXE", "No such file or directory"},
      {"C:\\Store\\Inbound\\a.EXE", "No such file or directory"},  // deleted already
      {"C:\\Store\\..\\x", "Invalid argument"},  // no file can have that name
  };
  // EXPECT_FALSE(result) uses OpResult as a bool, so a failed result must convert to false.
  for (const Case& c : cases) {
    const OpResult result = DeleteFile(c.path);
    EXPECT_FALSE(result) << c.path;
    EXPECT_EQ(result.error, c.error) << c.path;
  }
  // The link, the directory and the pipe remain after their refusals, and the link's target is
  // untouched, so the link was never followed.
  EXPECT_TRUE(root.Exists("C/Store/Inbound/l.EXE"));
  EXPECT_TRUE(root.Exists("C/Store/Inbound/d.EXE"));
  EXPECT_TRUE(root.Exists("C/Store/Inbound/p.EXE"));
  EXPECT_EQ(root.Read("C/Store/Inbound/target"), "t");
}

TEST(RenameFile, MovesButNeverOverwrites) {
  TempRoot root;
  root.Write("C/Store/BINmnt/PRS_BIN.000", "zero");
  root.Write("C/Store/BINmnt/PRS_BIN.001", "one");

  // A target that differs from an existing file only in case counts as taken: the rename fails
  // with "File exists" and changes neither file.
  const OpResult clash = RenameFile("C:\\Store\\BINmnt\\PRS_BIN.000", "C:\\Store\\BINmnt\\prs_bin.001");
  EXPECT_FALSE(clash.ok);
  EXPECT_EQ(clash.error, "File exists");
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.000"), "zero");
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.001"), "one");

  // A free name moves the file, and the old name no longer exists afterwards.
  ASSERT_TRUE(RenameFile("C:\\Store\\BINmnt\\PRS_BIN.001", "C:\\Store\\BINmnt\\PRS_BIN.002").ok);
  EXPECT_FALSE(root.Exists("C/Store/BINmnt/PRS_BIN.001"));
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.002"), "one");

  // A missing source yields the system's "No such file or directory".
  const OpResult missing = RenameFile("C:\\Store\\BINmnt\\PRS_BIN.050", "C:\\Store\\BINmnt\\PRS_BIN.051");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "No such file or directory");
}

TEST(ReadWholeFile, ReadsRegularFilesAndTellsMissingFromUnreadable) {
  TempRoot root;
  // 13 bytes holding CR LF, a NUL and 0xFF; the explicit length keeps the NUL, and the read must
  // return every byte unchanged, with no line-ending translation.
  const std::string bytes("line 1\r\nA\0B\xff\n", 13);
  root.Write("C/Store/Inbound/GIV_Maintenance.001", bytes);
  fs::create_symlink(root.At("C/Store/Inbound/GIV_Maintenance.001"), root.At("C/Store/Inbound/link"));
  ASSERT_EQ(::mkfifo(root.At("C/Store/Inbound/pipe").c_str(), 0600), 0);

  // content starts as "stale", so a read is seen to replace the string rather than append to it.
  std::string content = "stale";
  EXPECT_EQ(ReadWholeFile("C:\\STORE\\inbound\\giv_maintenance.001", content), ReadStatus::Ok);
  EXPECT_EQ(content, bytes);

  struct Case {
    const char* path;
    ReadStatus expected;
  } cases[] = {
      {"C:\\Store\\Inbound\\GIV_Maintenance.002", ReadStatus::Missing},
      {"C:\\Store\\Nowhere\\GIV_Maintenance.001", ReadStatus::Missing},
      {"C:\\Store\\..\\x", ReadStatus::Missing},
      {"C:\\Store\\Inbound\\link", ReadStatus::Failed},
      {"C:\\Store\\Inbound\\pipe", ReadStatus::Failed},
      {"C:\\Store\\Inbound", ReadStatus::Failed},
  };
  // Missing covers an absent file, an absent directory and a ".." name; Failed covers objects that
  // exist but are not regular; in both cases content ends empty and no descriptor is left open.
  for (const Case& c : cases) {
    content = "stale";
    const std::size_t descriptors = OpenDescriptors();
    EXPECT_EQ(ReadWholeFile(c.path, content), c.expected) << c.path;
    EXPECT_TRUE(content.empty()) << c.path;
    EXPECT_EQ(OpenDescriptors(), descriptors) << c.path;
  }
}

TEST(WriteFileAtomically, WritesNewFilesAndReplacesKeepingPermissions) {
  TempRoot root;
  root.MakeDirs("C/POS");
  ASSERT_TRUE(WriteFileAtomically("C:\\POS\\hostchng.dat", "first").ok);
  EXPECT_EQ(root.Read("C/POS/hostchng.dat"), "first");
  ::chmod(root.At("C/POS/hostchng.dat").c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomically("C:\\pos\\HOSTCHNG.DAT", "second").ok);
  EXPECT_EQ(root.Read("C/POS/hostchng.dat"), "second");
  EXPECT_EQ(ModeOf(root.At("C/POS/hostchng.dat")), 0640u);
  // The listing holds one file: no temporary is left, and no second file exists under the
  // other-case name.
  EXPECT_EQ(NamesIn(root.At("C/POS")), std::vector<std::string>{"hostchng.dat"});

  const OpResult noDirectory = WriteFileAtomically("C:\\Missing\\hostchng.dat", "x");
  EXPECT_FALSE(noDirectory.ok);
  EXPECT_EQ(noDirectory.error, "No such file or directory");
  // A directory as the target fails, and the directory is still there.
  EXPECT_FALSE(WriteFileAtomically("C:\\POS", "x").ok);
  EXPECT_TRUE(fs::is_directory(root.At("C/POS")));
}

// A file written piece by piece appears whole at Commit and not before; a
// writer dropped without Commit, or one that failed, leaves the old file and
// no temporary file behind.
TEST(AtomicFileWriter, TheTargetChangesOnlyAtCommitAndOnlyWhole) {
  TempRoot root;
  root.Write("C/POS/hostchng.dat", "previous");
  std::string expected;
  {
    AtomicFileWriter writer("C:\\POS\\hostchng.dat");
    // 3000 pieces, every seventh 70000 bytes and the rest 30, with letters cycling from 'a'; i
    // from 0 to 2996 in steps of 7 gives 429 large pieces and 2571 small ones, 30107130 bytes in
    // all.
    for (int i = 0; i < 3000; ++i) {
      // Pieces small and large, around the writer's buffer.
      const std::string piece(static_cast<std::size_t>(i % 7 == 0 ? 70000 : 30), static_cast<char>('a' + i % 26));
      writer.Write(piece);
      expected += piece;
    }
    // After all the writing and before Commit, the target still holds its old content.
    EXPECT_EQ(root.Read("C/POS/hostchng.dat"), "previous");
    ASSERT_TRUE(writer.Commit().ok);
  }
  EXPECT_EQ(root.Read("C/POS/hostchng.dat"), expected);
  {
    AtomicFileWriter dropped("C:\\POS\\hostchng.dat");
    dropped.Write("never committed");
  }
  // Dropping the writer without Commit left the committed content, and the listing shows its
  // temporary file was removed.
  EXPECT_EQ(root.Read("C/POS/hostchng.dat"), expected);
  EXPECT_EQ(NamesIn(root.At("C/POS")), std::vector<std::string>{"hostchng.dat"});

  // A writer aimed at a directory fails only at Commit, returns an error text and leaves no
  // temporary file behind.
  AtomicFileWriter onDirectory("C:\\POS");
  onDirectory.Write("x");
  const OpResult failed = onDirectory.Commit();
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.error.empty());
  EXPECT_EQ(NamesIn(root.At("C/POS")), std::vector<std::string>{"hostchng.dat"});
}

TEST(ReadFileInPieces, PiecesMakeTheWholeFileAndItsDigest) {
  TempRoot root;
  std::string bytes;
  // Lines are added until the text reaches 700000 bytes, enough that the file cannot come back in
  // one piece.
  for (int i = 0; bytes.size() < 700000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  root.Write("C/Store/Inbound/GIV_Maintenance.001", bytes);
  std::string joined;
  int pieces = 0;
  EXPECT_EQ(ReadFileInPieces("C:\\Store\\Inbound\\GIV_Maintenance.001",
                             [&](std::string_view piece) {
                               joined.append(piece);
                               ++pieces;
                             }),
            ReadStatus::Ok);
  EXPECT_EQ(joined, bytes);
  // More than one piece shows the file was delivered in parts, and joining the parts gives the
  // whole file.
  EXPECT_GT(pieces, 1);
  std::string digest;
  // The digest of the file as read must equal the digest of the same bytes held in memory.
  EXPECT_EQ(Sha256HexOfFile("C:\\Store\\Inbound\\GIV_Maintenance.001", digest), ReadStatus::Ok);
  EXPECT_EQ(digest, Sha256Hex(bytes));
  // A missing file gives Missing and empties the digest string that the previous call had filled.
  EXPECT_EQ(Sha256HexOfFile("C:\\Store\\Inbound\\GIV_Maintenance.002", digest), ReadStatus::Missing);
  EXPECT_TRUE(digest.empty());
}

TEST(FormatFileTime, UsesLocalTimeAndEnglishNames) {
  const ScopedEnv tz("TZ", "UTC");
  EXPECT_EQ(FormatFileTime(1047632707), "2003/03/14 09:05:07 Fri Mar");
  // Switching to EST5 moves the shown hour five hours earlier on the same day, so each call reads
  // the zone again.
  tz.Set("EST5");  // the zone is read again when TZ changes
  EXPECT_EQ(FormatFileTime(1047632707), "2003/03/14 04:05:07 Fri Mar");
}

}  // namespace
}  // namespace vexilo::platform

namespace vexilo::platform {
namespace {

// A process id that no process has any more: a child that has ended.
pid_t EndedProcess() {
  // The child exits at once, and waitpid reaps it before its id is returned; only once reaped does
  // the id name no process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Only a system that says "no such file" makes a file absent; a status that
// cannot be read is a failure with its error text.
TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The input is built with an explicit length so its NUL is kept; only the length is checked: 64
  // hex characters, two for each of the 32 digest bytes.
  EXPECT_EQ(Sha256Hex(std::string("\0\xFD\r\n", 4)).size(), 64u);
}

TEST(SurelyAbsent, OnlyNoSuchFileIsAbsence) {
  testing::TempRoot root;
  root.MakeStoreTree();
  root.Write("C/Store/Inbound/FDS_Maintenance.001", "x");
  ::symlink("loop", root.At("C/Store/loop").c_str());
  struct Case {
    const char* path;
    bool absent;
    bool error;
  };
  const Case cases[] = {
      {"C:\\Store\\Inbound\\FDS_Maintenance.001", false, false},
      {"C:\\Store\\Inbound\\FDS_Maintenance.002", true, false},
      {"C:\\Store\\NoSuchDirectory\\FDS_Maintenance.001", true, false},
      {"C:\\Store\\loop\\FDS_Maintenance.001", false, true},  // too many levels of links
  };
  // Absence and error are checked separately: an existing file is neither, a missing one is absent
  // with no error, and a failed lookup gives an error without absence.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(SurelyAbsent(c.path, error), c.absent) << c.path;
    EXPECT_EQ(!error.empty(), c.error) << c.path << ": " << error;
  }
}

TEST(StaleTemporaries, OnlyTheCopiesOfEndedRunsGo) {
  testing::TempRoot root;
  root.MakeStoreTree();
  // dead is the id of a reaped child, and alive is this process's own id.
  const std::string dead = std::to_string(EndedProcess());
  const std::string alive = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  };
  // A name is removed only if it begins with a dot, then has ":tmp-", the id of an ended process
  // and two more hyphen-separated parts, and names a regular file.
  const std::vector<Case> cases = {
      {".FDN_Maintenance.000:tmp-" + dead + "-1a2b-0", true},
      {".hostchng.dat:tmp-" + dead + "-ff-12", true},
      {".FDN_Maintenance.001:tmp-" + alive + "-1a2b-0", false},  // its run may be copying still
      {"FDN_Maintenance.002:tmp-" + dead + "-1a2b-0", false},    // not hidden: not ours
      {".FDN_Maintenance.003:tmp-" + dead, false},                // not the whole pattern
      {".FDN_Maintenance.004:tmp-x" + dead + "-1-2", false},
      {"FDN_Maintenance.005", false},
  };
  for (const Case& c : cases) root.Write("C/Store/PLUmnt/" + c.name, "partial");
  root.MakeDirs("C/Store/PLUmnt/.DIR:tmp-" + dead + "-1-2");  // only regular files go

  // Of all the entries, only the two names of dead runs match, so exactly 2 are removed; the
  // trailing backslash names the directory.
  EXPECT_EQ(RemoveStaleTemporaries("C:\\Store\\PLUmnt\\"), 2);
  for (const Case& c : cases) EXPECT_EQ(root.Exists("C/Store/PLUmnt/" + c.name), !c.removed) << c.name;
  EXPECT_TRUE(root.Exists("C/Store/PLUmnt/.DIR:tmp-" + dead + "-1-2"));
  // A missing directory removes nothing and returns 0.
  EXPECT_EQ(RemoveStaleTemporaries("C:\\Store\\NoSuchDirectory\\"), 0);
}

}  // namespace
}  // namespace vexilo::platform
