// A run over a fresh local store tree, for the intake tests.
#pragma once

#include <gtest/gtest.h>

#include "app/run.h"
#include "app/store_paths.h"
#include "support/recording_view.h"
#include "support/temp_root.h"

namespace vexilo {

class IntakeTest : public ::testing::Test {
 protected:
  IntakeTest() {
    root.MakeStoreTree();
    run.paths = ComputeStorePaths("", "STORE7");
  }

  // Linux path of a file in a store directory ("Inbound", "PLUmnt", ...).
  std::string StoreFile(const std::string& directory, const std::string& name) const {
    return "C/Store/" + directory + "/" + name;
  }
  void WriteStoreFile(const std::string& directory, const std::string& name,
                      const std::string& content) const {
    root.Write(StoreFile(directory, name), content);
  }

  vexilo::testing::TempRoot root;
  RecordingView view;
  vexilo::Run run{view};  // spelled out: ::testing::Test has a Run() too
};

}  // namespace vexilo
