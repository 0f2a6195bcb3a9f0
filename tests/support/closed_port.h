// A TCP port of 127.0.0.1 that certainly refuses connections: bound for the
// life of the object but never listening, so no other program can take it
// and a connect gets "connection refused" at once, whatever else runs on
// this machine.
#pragma once

namespace vexilo::testing {

class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  // The port number; 0 when no socket could be bound.
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace vexilo::testing
