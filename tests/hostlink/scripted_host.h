// A host for the link's tests: listens on 127.0.0.1 (any free port), takes
// connections one after another (as many as it is given, then it stops
// listening, so that connects are refused), records every request frame it
// reads and answers each with what the test's handler returns. Optionally
// keeps records like a POS host.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/host_records.h"
#include "platform/byte_order.h"

namespace vexilo::testing {

struct SeenFrame {
  std::string bytes;  // the whole frame as it came
  std::uint16_t command = 0;
  std::string data;  // request data (from frame offset 12)
};

// What the host does with one request.
struct HostAnswer {
  std::string bytes;        // sent as they are (empty: nothing)
  int delayMs = 0;          // before sending
  bool closeAfter = false;  // close the connection afterwards
};

// A reply frame: terminal address 69, the body length, then the body.
inline std::string ReplyFrame(const std::string& body, int claimedLength = -1) {
  std::string frame(4, '\0');
  const auto length = static_cast<std::uint16_t>(claimedLength < 0 ? body.size() : claimedLength);
  PutU16(reinterpret_cast<std::uint8_t*>(frame.data()), 69);
  PutU16(reinterpret_cast<std::uint8_t*>(frame.data()) + 2, length);
  return frame + body;
}

inline std::string Bytes(const std::uint8_t* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

class ScriptedHost {
 public:
  using Handler = std::function<HostAnswer(const SeenFrame&)>;

  // How long a test waits for the host before it fails instead of hanging.
  static constexpr std::chrono::seconds kHangGuard{30};

  // No limit on the connections taken.
  static constexpr int kAnyConnections = 0;

  explicit ScriptedHost(Handler handler, int connections = kAnyConnections)
      : handler_(std::move(handler)), connections_(connections) {
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      Serve();
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
      changed_.notify_all();
    });
  }

  ~ScriptedHost() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      changed_.notify_all();
    }
    if (stopPipe_[1] >= 0) ::close(stopPipe_[1]);  // wakes every poll of the serving thread
    thread_.join();
    if (conn_ >= 0) ::close(conn_);
    if (listen_ >= 0) ::close(listen_);
    if (stopPipe_[0] >= 0) ::close(stopPipe_[0]);
  }

  int port() const { return port_; }

  std::vector<SeenFrame> frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

  // The frames seen, once there are at least `n` of them (or the host has
  // stopped serving, or the hang guard has passed).
  std::vector<SeenFrame> WaitForFrames(std::size_t n) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kHangGuard, [&] { return frames_.size() >= n || finished_; });
    return frames_;
  }

  // True once `n` answers have gone out whole (so they are in the
  // client's receive queue).
  bool WaitForAnswersSent(std::size_t n) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kHangGuard, [&] { return answersSent_ >= n; });
  }

  // True once the host has served its last connection (it closed it, or the
  // client did) and stopped listening.
  bool WaitUntilFinished() const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kHangGuard, [&] { return finished_; });
  }

  // The connections taken so far.
  int ConnectionsTaken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
  }

  // Sends bytes now, unasked (a reply that comes late), on the connection
  // being served. Waits for the first connection.
  void Push(const std::string& bytes) {
    int conn = -1;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, kHangGuard, [&] { return conn_ >= 0 || finished_; });
      conn = conn_;
    }
    if (conn >= 0) ::send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // A handler that keeps records like a POS host: command 2 answers the
  // record and its trailer behind a 5-byte head, or a 5-byte head alone;
  // command 9 stores the record under its key and answers a 5-byte head.
  static Handler RecordKeeper(std::map<std::string, std::string>& store) {
    return [&store](const SeenFrame& f) {
      const std::string head(5, '\0');
      if (f.command == 2 && f.data.size() >= 24) {
        auto it = store.find(f.data.substr(2, 22));
        return HostAnswer{ReplyFrame(it == store.end() ? head : head + it->second)};
      }
      if (f.command == 9 && f.data.size() >= 258)
        store[f.data.substr(0, 22)] = f.data.substr(0, 258);
      return HostAnswer{ReplyFrame(head)};
    };
  }

 private:
  // Waits until `fd` is readable; false when the host is told to stop.
  bool WaitReadable(int fd) const {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
      const int ready = ::poll(p, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      return ready > 0 && p[1].revents == 0;
    }
  }

  bool ReadExactly(char* to, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      if (!WaitReadable(conn_)) return false;
      const ssize_t r = ::recv(conn_, to + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  // The answer's delay, cut short when the host is told to stop.
  bool Delay(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_; });
  }

  void Serve() {
    for (int served = 0; connections_ == kAnyConnections || served < connections_; ++served) {
      if (!WaitReadable(listen_)) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (conn_ >= 0) ::close(conn_);
        conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        ++taken_;
        changed_.notify_all();
      }
      if (!ServeConnection()) return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(listen_);
    listen_ = -1;
  }

  // Serves the current connection until it ends; false when the host is
  // told to stop.
  bool ServeConnection() {
    for (;;) {
      char header[4];
      if (!ReadExactly(header, 4)) return !Stopping();
      const std::uint16_t length = GetU16(reinterpret_cast<const std::uint8_t*>(header) + 2);
      std::string body(length, '\0');
      if (!ReadExactly(body.data(), length)) return !Stopping();
      SeenFrame frame;
      frame.bytes = std::string(header, 4) + body;
      if (length >= 8) {
        frame.command = GetU16(reinterpret_cast<const std::uint8_t*>(body.data()) + 4);
        frame.data = body.substr(8);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(frame);
        changed_.notify_all();
      }
      const HostAnswer answer = handler_(frame);
      if (answer.delayMs > 0 && !Delay(answer.delayMs)) return false;
      if (!answer.bytes.empty())
        ::send(conn_, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++answersSent_;
        changed_.notify_all();
      }
      if (answer.closeAfter) {
        ::shutdown(conn_, SHUT_RDWR);
        return true;
      }
    }
  }

  bool Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }

  Handler handler_;
  int connections_;
  int taken_ = 0;
  int listen_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int conn_ = -1;
  bool stop_ = false;
  bool finished_ = false;
  std::size_t answersSent_ = 0;
  std::vector<SeenFrame> frames_;
  std::thread thread_;
};

}  // namespace vexilo::testing
