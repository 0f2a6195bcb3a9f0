// A host for the link's tests: listens on 127.0.0.1 (any free port), takes
// one connection, records every request frame it reads and answers each with
// what the test's handler returns. Optionally keeps records like a POS host.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "hostlink/host_records.h"

namespace vexilo::testing {

struct SeenFrame {
  std::string bytes;  // the whole frame as it came
  std::uint16_t command = 0;
  std::string data;   // request data (from frame offset 12)
};

// What the host does with one request.
struct HostAnswer {
  std::string bytes;         // sent as they are (empty: nothing)
  int delayMs = 0;           // before sending
  bool closeAfter = false;   // close the connection afterwards
};

// A reply frame: terminal address 69, the body length, then the body.
inline std::string ReplyFrame(const std::string& body, int claimedLength = -1) {
  std::string frame(4, '\0');
  const auto length = static_cast<std::uint16_t>(claimedLength < 0 ? body.size() : claimedLength);
  PutU16(reinterpret_cast<std::uint8_t*>(frame.data()), 69);
  PutU16(reinterpret_cast<std::uint8_t*>(frame.data()) + 2, length);
  return frame + body;
}

inline std::string Bytes(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

class ScriptedHost {
 public:
  using Handler = std::function<HostAnswer(const SeenFrame&)>;

  explicit ScriptedHost(Handler handler) : handler_(std::move(handler)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~ScriptedHost() {
    stop_ = true;
    thread_.join();
    if (conn_ >= 0) ::close(conn_);
    ::close(listen_);
  }

  int port() const { return port_; }

  std::vector<SeenFrame> frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

  // Sends bytes now, unasked (a reply that comes late). Waits for the
  // connection first.
  void Push(const std::string& bytes) {
    for (int i = 0; i < 200 && conn_.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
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
      if (f.command == 9 && f.data.size() >= 258) store[f.data.substr(0, 22)] = f.data.substr(0, 258);
      return HostAnswer{ReplyFrame(head)};
    };
  }

 private:
  bool ReadExactly(char* to, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      pollfd p{conn_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) {
        if (stop_) return false;
        continue;
      }
      const ssize_t r = ::recv(conn_, to + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  void Serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) break;
    }
    if (stop_) return;
    conn_ = ::accept(listen_, nullptr, nullptr);
    for (;;) {
      char header[4];
      if (!ReadExactly(header, 4)) return;
      const std::uint16_t length = GetU16(reinterpret_cast<const std::uint8_t*>(header) + 2);
      std::string body(length, '\0');
      if (!ReadExactly(body.data(), length)) return;
      SeenFrame frame;
      frame.bytes = std::string(header, 4) + body;
      if (length >= 8) {
        frame.command = GetU16(reinterpret_cast<const std::uint8_t*>(body.data()) + 4);
        frame.data = body.substr(8);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(frame);
      }
      const HostAnswer answer = handler_(frame);
      for (int waited = 0; waited < answer.delayMs && !stop_; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!answer.bytes.empty()) ::send(conn_, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL);
      if (answer.closeAfter) {
        ::shutdown(conn_, SHUT_RDWR);
        return;
      }
    }
  }

  Handler handler_;
  int listen_ = -1;
  std::atomic<int> conn_{-1};
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<SeenFrame> frames_;
  std::thread thread_;
};

}  // namespace vexilo::testing
