// A run on a fresh store tree, for the output tests.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "app/loaded_file.h"
#include "app/run.h"
#include "app/store_paths.h"
#include "support/recording_view.h"
#include "support/temp_root.h"

namespace vexilo::testing {

struct OutputRun {
  TempRoot root;
  RecordingView view;
  Run run{view};
  LoadedFile file;  // the file a test hands to a processor

  OutputRun() {
    root.MakeStoreTree();
    run.paths = ComputeStorePaths("", "STORE7");
  }

  // "C/Store/BINmnt/PRS_BIN" + ".007"
  static std::string Generation(const std::string& stem, int n) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%3.3d", n);
    return stem + suffix;
  }

  // Writes generations first..last (inclusive) of `stem`, each holding
  // "old<NNN>".
  void WriteFamily(const std::string& stem, int first, int last) const {
    for (int n = first; n <= last; ++n) root.Write(Generation(stem, n), Generation("old", n));
  }

  // Generation number -> content of every generation 000..101 present.
  std::map<int, std::string> Family(const std::string& stem) const {
    std::map<int, std::string> family;
    for (int n = 0; n <= 101; ++n) {
      if (root.Exists(Generation(stem, n))) family[n] = root.Read(Generation(stem, n));
    }
    return family;
  }
};

}  // namespace vexilo::testing
