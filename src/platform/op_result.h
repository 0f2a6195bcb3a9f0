// The result of a file operation that can fail: success, or the system's
// error text to report once, where the operator sees it. Nothing of the
// platform layer throws.
#pragma once

#include <string>

namespace vexilo::platform {

// Result of an operation that reports the system's error text on failure.
struct OpResult {
  bool ok = false;
  std::string error;  // the system's error text (strerror) when !ok
  explicit operator bool() const { return ok; }
};

}  // namespace vexilo::platform
