/*
 * Checks that CreateStoreDirectories builds all nine store directories under a temporary root,
 * both locally and on a share that is present. It must reuse a directory that already exists under
 * another case and create nothing when the share is absent. Paths are checked under the TempRoot,
 * where the local drive appears as C/ and a host's share as UNC/<host>/C.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/store_paths.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

namespace fs = std::filesystem;
using testing::TempRoot;

const char* const kDirs[] = {"ALLmnt", "PLUmnt", "BINmnt", "Inbound", "GIVmnt",
                             "FDSmnt", "EXEmnt", "EXPmnt", "PLMmnt"};

TEST(StoreTree, LocalTreeIsCreatedWithTheDriveDirectory) {
  TempRoot root;
  CreateStoreDirectories(ComputeStorePaths("STORE7", "STORE7"));
  for (const char* d : kDirs)
    EXPECT_TRUE(fs::is_directory(root.At(std::string("C/Store/") + d))) << d;
}

// Only the lower-case "inbound" may exist afterwards; a second directory differing only in case
// would be a failure.
TEST(StoreTree, ExistingDirectoryInOtherCaseIsReused) {
  TempRoot root;
  root.MakeDirs("C/Store/inbound");
  CreateStoreDirectories(ComputeStorePaths("STORE7", "STORE7"));
  EXPECT_TRUE(fs::is_directory(root.At("C/Store/inbound")));
  EXPECT_FALSE(fs::exists(root.At("C/Store/Inbound")));
}

TEST(StoreTree, PresentShareGetsTheTree) {
  TempRoot root;
  root.MakeDirs("UNC/STORE2/C");
  CreateStoreDirectories(ComputeStorePaths("STORE2", "STORE7"));
  for (const char* d : kDirs)
    EXPECT_TRUE(fs::is_directory(root.At(std::string("UNC/STORE2/C/Store/") + d))) << d;
}

// Without a UNC/STORE3/C directory the share is unreachable, so the root must stay empty.
TEST(StoreTree, UnreachableShareCreatesNothing) {
  TempRoot root;
  CreateStoreDirectories(ComputeStorePaths("STORE3", "STORE7"));
  EXPECT_TRUE(fs::is_empty(root.path()));
}

}  // namespace
}  // namespace vexilo
