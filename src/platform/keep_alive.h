// Long blocking waits (a host's reply, a connect, a started program, a large
// copy) call KeepAlive now and then, so that a window can repaint meanwhile.
// Nothing happens unless the thread that waits installed a hook: an
// unattended run waits as it always did. The hook is the thread's own, so a
// wait on another thread never calls into the window.
#pragma once

#include <functional>

namespace vexilo::platform {

// A wait with a hook installed sleeps at most this long between two calls.
inline constexpr int kKeepAliveSliceMs = 30;

// Installs `hook` on this thread for the life of the object; the previous
// one comes back afterwards.
class ScopedKeepAlive {
 public:
  explicit ScopedKeepAlive(std::function<void()> hook);
  ~ScopedKeepAlive();
  ScopedKeepAlive(const ScopedKeepAlive&) = delete;
  ScopedKeepAlive& operator=(const ScopedKeepAlive&) = delete;

 private:
  std::function<void()> previous_;
};

// Calls this thread's hook, if any.
void KeepAlive();
bool KeepAliveInstalled();

// How long a wait with `leftMs` to go may block before it calls KeepAlive:
// all of it without a hook, a slice with one.
inline long long KeepAliveSlice(long long leftMs) {
  return KeepAliveInstalled() && leftMs > kKeepAliveSliceMs ? kKeepAliveSliceMs : leftMs;
}

}  // namespace vexilo::platform
