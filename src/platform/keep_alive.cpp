#include "platform/keep_alive.h"

#include <utility>

namespace vexilo::platform {
namespace {

thread_local std::function<void()> installed;
// A hook that waits itself (a window showing a box) must not be entered again
// by a wait inside it.
thread_local bool calling = false;

}  // namespace

ScopedKeepAlive::ScopedKeepAlive(std::function<void()> hook) : previous_(std::move(installed)) {
  installed = std::move(hook);
}

ScopedKeepAlive::~ScopedKeepAlive() { installed = std::move(previous_); }

void KeepAlive() {
  if (!installed || calling) return;
  calling = true;
  struct Done {
    ~Done() { calling = false; }
  } done;
  installed();
}

bool KeepAliveInstalled() { return static_cast<bool>(installed); }

}  // namespace vexilo::platform
