// An environment variable changed for the life of one object: the value it
// had before (or its absence) comes back when the object goes, so one test's
// setting never leaks into the next.
#pragma once

#include <optional>
#include <string>

namespace vexilo::testing {

class ScopedEnv {
 public:
  // Sets `name` to `value`, or unsets it when `value` is empty (nullopt).
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Changes the variable again; the value from before the object still
  // comes back at the end.
  void Set(const std::string& value) const;
  void Unset() const;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace vexilo::testing
