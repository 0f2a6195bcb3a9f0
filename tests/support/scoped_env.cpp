/*
 * Saves the variable's earlier value or its absence on construction and puts that back in the
 * destructor, using the same Set and Unset.
 */
#include "support/scoped_env.h"

#include <cstdlib>

namespace vexilo::testing {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Read before any change, so a variable that was set, even to an empty value, is restored rather
  // than unset.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    Set(*value);
  } else {
    Unset();
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    Set(*previous_);
  } else {
    Unset();
  }
}

void ScopedEnv::Set(const std::string& value) const { ::setenv(name_.c_str(), value.c_str(), 1); }

void ScopedEnv::Unset() const { ::unsetenv(name_.c_str()); }

}  // namespace vexilo::testing
