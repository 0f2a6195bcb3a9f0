// The terminal-message link on plain BSD sockets. A wait wakes as soon as
// the bytes it needs are readable, and gives up when the budget of 100 polls
// 50 ms apart (about 4.95 s, the link's LinkTimings) has passed on the
// monotonic clock. A reply is taken as a plain client takes it, by one
// receive that waits for it; that receive's timeout ends inside the budget,
// and only a reply in parts or a late one is waited for further by polling.
// Every send is bounded by a send timeout: a dead host never holds the run
// for good. A reply that comes after its wait gave up is never read: the
// connection it comes on has been dropped.
#include "hostlink/term_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/byte_order.h"
#include "platform/keep_alive.h"
#include "platform/system.h"

namespace vexilo {

namespace {

constexpr std::size_t kTraceLineLimit = 128;
constexpr std::size_t kTraceBytesStop = 124;
constexpr int kTraceBytes = 16;
constexpr std::size_t kDrainChunk = 1024;

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace

std::string CTermMsg::DumpMsg(const std::string& prefix) const {
  char head[64];
  std::snprintf(head, sizeof head, "  m_addr = %2u  m_length = %4u  m_mesg = ", unsigned{m_addr},
                unsigned{m_length});
  std::string line = "\n" + prefix + head;
  for (int i = 0; i < kTraceBytes && line.size() < kTraceBytesStop; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x ", unsigned{m_mesg[i]});
    line += hex;
  }
  if (line.size() > kTraceLineLimit) line.resize(kTraceLineLimit);
  if (const char* trace = std::getenv("VEXILO_TRACE"); trace != nullptr) {
    // In the journal a trace line is a debug line: `journalctl -p info`
    // leaves it out.
    static const bool journal = platform::IsJournalStream(STDERR_FILENO);
    std::fprintf(stderr, "%s%s\n", journal ? "<7>" : "", line.c_str() + 1);
  }
  return line;
}

CTSock::CTSock(const LinkTimings& timings)
    : timings_(timings),
      tracing_(std::getenv("VEXILO_TRACE") != nullptr),
      send_(std::make_unique<CTermMsg>()),
      receive_(std::make_unique<CTermMsg>()) {}

CTSock::~CTSock() = default;

void CTSock::Close() { fd_.reset(); }

bool CTSock::Create() {
  Close();
  fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd_) {
    lastError_ = ErrorText(errno);
    return false;
  }
  lowWater_ = 1;
  strayInput_ = false;
  // A host that stops reading must not hold a send for good.
  timeval timeout{timings_.sendTimeoutMs / 1000, (timings_.sendTimeoutMs % 1000) * 1000};
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // The receive that waits for a reply gives up well before the budget is
  // spent: the kernel's timer for so long a wait may fire a quarter second
  // or more late, so the end of the wait is left to a poll on the monotonic
  // clock. Without that timeout (or with none in the link's timings) the
  // waiting is left to the polls alone.
  timeval receiveTimeout{timings_.receiveTimeoutMs / 1000,
                         (timings_.receiveTimeoutMs % 1000) * 1000};
  receiveWaits_ =
      timings_.receiveTimeoutMs > 0 &&
      ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout) == 0;
  return true;
}

bool CTSock::Connect(const std::string& host, int port) {
  host_ = host;
  port_ = port;
  if (!fd_) {
    lastError_ = ErrorText(EBADF);
    return false;
  }
  if (port < 0 || port > 65535) {
    lastError_ = ErrorText(EINVAL);
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const std::string name = host.empty() ? "127.0.0.1" : host;
  if (::inet_aton(name.c_str(), &address.sin_addr) == 0) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> found(list, &::freeaddrinfo);
    if (rc != 0 || !found) {
      lastError_ = rc == EAI_SYSTEM ? ErrorText(errno) : ::gai_strerror(rc);
      return false;
    }
    sockaddr_in first{};
    std::memcpy(&first, found->ai_addr, std::min<std::size_t>(sizeof first, found->ai_addrlen));
    address.sin_addr = first.sin_addr;
  }

  // The connect waits for its outcome like a blocking one, but no longer
  // than a Windows connect would (about 21 s, the connect timeout): a host
  // that drops the packets must not hold an unattended run for the kernel's two minutes of retries.
  const int flags = ::fcntl(fd_.get(), F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINTR && errno != EINPROGRESS) {
      lastError_ = ErrorText(errno);
      return false;
    }
    pollfd p{fd_.get(), POLLOUT, 0};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timings_.connectTimeoutMs);
    int rc;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      rc = ::poll(&p, 1,
                  static_cast<int>(platform::KeepAliveSlice(std::max<long long>(0, left.count()))));
      if (rc < 0 && errno == EINTR) continue;
      if (rc != 0 || std::chrono::steady_clock::now() >= deadline) break;
      platform::KeepAlive();
    }
    if (rc == 0) {
      lastError_ = ErrorText(ETIMEDOUT);
      return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (rc < 0 || ::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
        error != 0) {
      lastError_ = ErrorText(error != 0 ? error : errno);
      return false;
    }
  }
  if (flags >= 0) ::fcntl(fd_.get(), F_SETFL, flags);
  const int on = 1;
  ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

int CTSock::Readable() const {
  int count = 0;
  if (!fd_ || ::ioctl(fd_.get(), FIONREAD, &count) != 0) return -1;
  return count;
}

bool CTSock::SendAll(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd_.get(), data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (sent == 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

int CTSock::FlushInput() {
  int count = Readable();
  if (count <= 0) return 0;
  std::uint8_t scratch[kDrainChunk];
  while (count > 0) {
    const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(count), kDrainChunk);
    ssize_t n;
    do {
      n = ::recv(fd_.get(), scratch, want, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) break;  // failed, or the peer has closed
    count = Readable();
  }
  return 1;
}

int CTSock::WaitForInput(int count) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timings_.waitBudgetMs);
  if (!fd_ || count < 0 || count > static_cast<int>(kTermHeaderSize + kTermBodySize)) return 0;
  if (count == 0) return 1;
  for (;;) {
    const int readable = Readable();
    if (readable < 0) return 0;
    if (readable >= count) return 1;
    if (PollFor(count, deadline) == 0) return 0;
    // Woken without the bytes after all: never spin on it.
    if (Readable() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int CTSock::PollFor(int count, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  // The socket wakes a poll only once `count` bytes are in (its low-water
  // mark), so a reply that comes in parts costs no spinning, and a wake
  // means the bytes are there.
  SetLowWater(count);
  constexpr short kClosed = POLLRDHUP | POLLHUP | POLLERR | POLLNVAL;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd_.get(), POLLIN | POLLRDHUP, 0};
    const int rc =
        ::poll(&p, 1, static_cast<int>(platform::KeepAliveSlice(std::max<long long>(0, left))));
    if (rc < 0 && errno != EINTR) return 0;
    if (rc > 0 && (p.revents & kClosed) == 0) return 1;
    if (rc == 0 && Clock::now() < deadline) {
      platform::KeepAlive();
      continue;
    }
    // The deadline, an interruption or a closed connection: what is there
    // now is all there is.
    const int readable = Readable();
    if (readable >= count) return 1;
    if (readable < 0 || (rc > 0 && (p.revents & kClosed) != 0) || left <= 0) return 0;
  }
}

bool CTSock::SetLowWater(int count) {
  if (lowWater_ == count) return true;
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVLOWAT, &count, sizeof count) != 0) return false;
  lowWater_ = count;
  return true;
}

int CTSock::LoseStep() {
  Close();
  strayInput_ = false;
  answered_ = false;
  if (fresh_) {
    lost_ = true;
  } else {
    resetPending_ = true;
  }
  return -1;
}

bool CTSock::Reconnect() {
  resetPending_ = false;
  if (!Create() || !Connect(host_, port_)) {
    Close();
    lost_ = true;
    return false;
  }
  fresh_ = true;
  return true;
}

int CTSock::Transact(std::uint16_t command, int dataLength, const void* data, TermReplyHead& head,
                     void* reply, int capacity) {
  // A merge is a long run of exchanges: the window repaints between them.
  platform::KeepAlive();
  answered_ = false;
  if (lost_) return -1;
  if (resetPending_ && !Reconnect()) return -1;
  if (!fd_ || dataLength < 0 || dataLength > kMaxRequestData || capacity < 0) return -1;
  if ((dataLength > 0 && data == nullptr) || (capacity > 0 && reply == nullptr)) return -1;

  // Input nobody asked for: the stream is out of step. It is thrown away,
  // nothing is sent, and the next exchange starts on a new connection.
  if (strayInput_ || FlushInput() != 0) return LoseStep();

  CTermMsg& out = *send_;
  const std::uint16_t length = static_cast<std::uint16_t>(dataLength + kRequestDataOffset);
  out.m_addr = terminalAddress_;
  out.m_length = length;
  std::memset(out.m_mesg, 0, sizeof out.m_mesg);
  std::memcpy(out.m_mesg + kRequestMarkerOffset, kRequestMarker, sizeof kRequestMarker);
  PutU16(out.m_mesg + kRequestCommandOffset, command);
  PutU16(out.m_mesg + kRequestLengthOffset, length);
  if (dataLength > 0)
    std::memcpy(out.m_mesg + kRequestDataOffset, data, static_cast<std::size_t>(dataLength));
  if (tracing_) out.DumpMsg("Send ");

  std::uint8_t frame[kTermHeaderSize + kTermBodySize];
  PutU16(frame + kFrameAddressOffset, out.m_addr);
  PutU16(frame + kFrameLengthOffset, out.m_length);
  std::memcpy(frame + kTermHeaderSize, out.m_mesg, length);
  if (!SendAll(frame, kTermHeaderSize + length)) return LoseStep();

  if (capacity == 0) {
    FlushInput();
    return 0;
  }

  // The reply is taken by one receive that waits for it, as a plain client
  // would: in the usual case the whole frame is in when it returns. Only a
  // reply that comes in parts, or late, is waited for further by polling:
  // the header within the budget from the send, the body within a budget of
  // its own from the header. Those parts are received no further than the
  // frame, so whatever follows a reply stays for the next exchange to find.
  CTermMsg& in = *receive_;
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(timings_.waitBudgetMs);
  std::uint8_t look[kTermHeaderSize + kTermBodySize];
  // The receive returns once a header's worth is in (its low-water mark), or
  // at its timeout, well inside the budget; an interruption, too, leaves the
  // rest of the wait to the polls, which keep to the deadline. A window
  // waiting for the reply must repaint meanwhile: then the polls alone wait,
  // in slices that call its hook.
  ssize_t first = -1;
  if (receiveWaits_ && !platform::KeepAliveInstalled() &&
      SetLowWater(static_cast<int>(kTermHeaderSize))) {
    first = ::recv(fd_.get(), look, sizeof look, 0);
    if (first == 0) return LoseStep();  // closed before any reply
    if (first < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return LoseStep();
  }
  std::size_t have = first > 0 ? static_cast<std::size_t>(first) : 0;
  std::size_t need = kTermHeaderSize;
  bool headerSeen = false;
  for (;;) {
    if (!headerSeen && have >= kTermHeaderSize) {
      headerSeen = true;
      const std::size_t bodyLength = GetU16(look + kFrameLengthOffset);
      in.m_addr = GetU16(look + kFrameAddressOffset);
      in.m_length = static_cast<std::uint16_t>(bodyLength);
      if (tracing_) in.DumpMsg("Receive1 ");
      // A refused header: its body would follow as if it were the next reply.
      if (bodyLength > kTermBodySize) return LoseStep();
      need = kTermHeaderSize + bodyLength;
      if (have < need) deadline = Clock::now() + std::chrono::milliseconds(timings_.waitBudgetMs);
    }
    if (have >= need) break;
    const std::size_t missing = need - have;
    if (PollFor(static_cast<int>(missing), deadline) == 0) return LoseStep();
    ssize_t n;
    do {
      n = ::recv(fd_.get(), look + have, missing, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return LoseStep();
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) return LoseStep();
      // A wake that brought nothing (the low-water mark not honoured):
      // never spin on it.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    have += static_cast<std::size_t>(n);
  }
  // Bytes beyond the frame came with it unasked: the next exchange finds the
  // stream out of step, as if they were still waiting to be read.
  if (have > need) strayInput_ = true;
  const int bodyLength = in.m_length;
  if (bodyLength > 0) {
    std::memcpy(in.m_mesg, look + kTermHeaderSize, static_cast<std::size_t>(bodyLength));
    if (tracing_) in.DumpMsg("Receive2 ");
  }
  answered_ = true;
  fresh_ = false;
  return TakeReply(head, reply, capacity);
}

int CTSock::TakeReply(TermReplyHead& head, void* reply, int capacity) const {
  const CTermMsg& in = *receive_;
  const int bodyLength = in.m_length;
  if (bodyLength <= 4) return bodyLength;  // 0 for an empty reply
  std::memcpy(head.status, in.m_mesg + kReplyStatusOffset, sizeof head.status);
  head.code = in.m_mesg[kReplyCodeOffset];
  if (bodyLength == static_cast<int>(kReplyHeadSize)) return bodyLength;
  const int copied = std::min(bodyLength - static_cast<int>(kReplyHeadSize), capacity);
  std::memcpy(reply, in.m_mesg + kReplyHeadSize, static_cast<std::size_t>(copied));
  return copied;
}

}  // namespace vexilo
