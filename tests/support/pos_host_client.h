// Clients of a running pos-host for tests: the importer's own link (CTSock),
// and a bare socket for what the link hides (whether a connection was closed
// without an answer). Header only: the test programs that use it link the
// host link.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "hostlink/term_link.h"
#include "platform/byte_order.h"
#include "platform/unique_fd.h"

namespace vexilo::testing {

// A PLU key: "18", the code, blanks to 22 bytes.
inline std::string PluKey(const std::string& code) {
  return "18" + code + std::string(20 - code.size(), ' ');
}

// A 256-byte record under `key`: `fill` bytes with a zero at offset 100.
inline std::string FilledRecord(const std::string& key, char fill) {
  std::string r = key + std::string(256 - key.size(), fill);
  r[100] = '\0';
  return r;
}

// Talks to pos-host through the importer's link, which waits as `timings`
// say (the program's unless told).
class HostClient {
 public:
  explicit HostClient(int port, const LinkTimings& timings = LinkTimings{}) : link_(timings) {
    created_ = link_.Create();
    connected_ = created_ && link_.Connect("127.0.0.1", port);
    link_.SetTerminalAddress(69);
  }
  bool connected() const { return connected_; }
  // The exchange's result: 5 for an answered write.
  int Write(const std::string& record) {
    std::string data = record + std::string(2, '\0');
    return link_.Transact(kCommandWrite, 258, data.data(), head_, reply_.data(), 260);
  }
  // The record and trailer, or empty when the host has none.
  std::string Read(const std::string& key) {
    const int got = ReadResult(key);
    return got >= 258 ? std::string(reinterpret_cast<char*>(reply_.data()), 258) : std::string();
  }
  int ReadResult(const std::string& key) {
    std::string request = std::string("\x01\x00", 2) + key;
    return link_.Transact(kCommandRead, 24, request.data(), head_, reply_.data(), 258);
  }
  TermReplyHead head_;

 private:
  CTSock link_;
  bool created_ = false;
  bool connected_ = false;
  std::array<std::uint8_t, 260> reply_{};
};

// A TCP connection to 127.0.0.1:`port`; holds nothing when refused.
inline platform::UniqueFd ConnectLoopback(int port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    fd.reset();
  return fd;
}

// The frame of a write request (command 9) of `record` and a zero trailer.
inline std::string WriteFrame(const std::string& record) {
  const std::string data = record + std::string(2, '\0');
  std::string frame(12, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(frame.data());
  PutU16(p + kFrameAddressOffset, 69);
  PutU16(p + kFrameLengthOffset, static_cast<std::uint16_t>(data.size() + 8));
  for (std::size_t i = 0; i < sizeof kRequestMarker; ++i)
    p[kTermHeaderSize + kRequestMarkerOffset + i] = kRequestMarker[i];
  PutU16(p + kTermHeaderSize + kRequestCommandOffset, kCommandWrite);
  PutU16(p + kTermHeaderSize + kRequestLengthOffset, static_cast<std::uint16_t>(data.size() + 8));
  return frame + data;
}

// Sends `request` and returns every byte the host sends until it closes the
// connection or stays silent for `quietMs`. `closed` says whether it closed.
inline std::string SendAndCollect(int fd, const std::string& request, int quietMs, bool& closed) {
  closed = false;
  std::string got;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return got;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, quietMs) > 0) {
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed = true;
      break;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace vexilo::testing
