// The POS host's server loop on blocking sockets. A stop signal is taken
// through a signalfd polled beside every socket, so a stop is seen whether
// the host waits for a connection, a request or its own delay.
//
// Requests are terminal-message frames (see src/hostlink/term_link.h). A
// frame whose length field is out of range cannot be followed: the connection
// is closed. A frame that can be followed but makes no sense (wrong marker,
// unknown command, short data) is answered with the bad-request status. A
// write that cannot be made durable is not answered: its connection closes.
#include "host_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "hostlink/host_records.h"
#include "hostlink/term_link.h"
#include "platform/byte_order.h"
#include "platform/printable.h"
#include "platform/unique_fd.h"

namespace vexilo::poshost {

namespace {

// Body length of an --oversized answer: above what the importer accepts.
constexpr std::size_t kOversizedBody = kTermBodySize + 8;
// Bytes an --malformed answer claims beyond what it sends.
constexpr std::size_t kMalformedShortfall = 64;
constexpr std::size_t kMinRequestBody = kRequestDataOffset;  // marker, command, length

enum class Outcome { Ok, Closed, Stop };

using platform::UniqueFd;

// One accepted connection; its socket is closed when the connection goes.
class Connection {
 public:
  Connection(UniqueFd fd, int signalFd) : fd_(std::move(fd)), signalFd_(signalFd) {}

  // Makes at least `need` bytes available in the buffer.
  Outcome Fill(std::size_t need) {
    while (buffer_.size() - start_ < need) {
      pollfd p[2] = {{fd_.get(), POLLIN, 0}, {signalFd_, POLLIN, 0}};
      const int rc = ::poll(p, 2, -1);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return Outcome::Closed;
      }
      if (p[1].revents & POLLIN) return Outcome::Stop;
      if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
      }
      char chunk[16384];
      const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return Outcome::Closed;
      }
      if (n == 0) return Outcome::Closed;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    return Outcome::Ok;
  }

  const std::uint8_t* Data() const {
    return reinterpret_cast<const std::uint8_t*>(buffer_.data() + start_);
  }
  void Consume(std::size_t n) { start_ += n; }

  // Sends all of `bytes`, waiting for room as long as it takes, but a stop
  // signal still ends the wait: a client that never reads its answers must
  // not keep the host from stopping.
  Outcome Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n =
          ::send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Outcome::Closed;
      pollfd p[2] = {{fd_.get(), POLLOUT, 0}, {signalFd_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR) return Outcome::Closed;
      if (p[1].revents & POLLIN) return Outcome::Stop;
    }
    return Outcome::Ok;
  }

  // Sleeps `ms`, or less when a stop signal comes.
  Outcome Delay(int ms) {
    pollfd p{signalFd_, POLLIN, 0};
    const int rc = ::poll(&p, 1, ms);
    return (rc > 0 && (p.revents & POLLIN)) ? Outcome::Stop : Outcome::Ok;
  }

 private:
  UniqueFd fd_;
  int signalFd_;
  std::string buffer_;
  std::size_t start_ = 0;
};

std::string ReplyHead(std::uint32_t status, std::uint16_t command) {
  std::string head(kReplyHeadSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(head.data());
  PutU32(p + kReplyStatusOffset, status);
  p[kReplyCodeOffset] = static_cast<std::uint8_t>(command & 0xFF);
  return head;
}

std::string Printable(const std::uint8_t* p, std::size_t n) {
  return platform::PrintableText(std::string_view(reinterpret_cast<const char*>(p), n),
                                 platform::Unprintable::Dot);
}

// Rewrites a journal that has grown past twice its compacted size. A failed
// rewrite costs nothing stored: the journal goes on as it is.
void CompactWhenGrown(RecordJournal& journal) {
  if (!journal.ShouldCompact()) return;
  std::string error;
  if (!journal.Compact(error)) {
    std::fprintf(stderr, "pos-host: cannot compact the journal: %s (it is kept as it was)\n",
                 error.c_str());
  }
}

// The reply body for one request, or no reply at all: a write that could
// not be made durable closes the connection instead. The importer does not
// read a write's answer, only whether one came, so any answer, even "not
// stored", would count a record this host does not have.
struct Answer {
  std::string reply;
  bool close = false;
};

Answer AnswerRequest(RecordJournal& journal, const std::uint8_t* body, std::size_t length,
                     bool verbose) {
  if (length < kMinRequestBody ||
      std::memcmp(body + kRequestMarkerOffset, kRequestMarker, sizeof kRequestMarker) != 0) {
    if (verbose) std::fprintf(stderr, "pos-host: request without marker\n");
    return {ReplyHead(kStatusBadRequest, 0)};
  }
  const std::uint16_t command = GetU16(body + kRequestCommandOffset);
  const std::uint8_t* data = body + kRequestDataOffset;
  const std::size_t dataLength = length - kRequestDataOffset;

  if (command == kCommandRead && dataLength >= kReadRequestSize) {
    const std::string_view key(reinterpret_cast<const char*>(data + kReadKeyOffset), kHostKeySize);
    const std::string* record = journal.Find(key);
    if (verbose) {
      std::fprintf(stderr, "pos-host: read  [%s] %s\n",
                   Printable(data + kReadKeyOffset, kHostKeySize).c_str(),
                   record ? "found" : "not found");
    }
    return {record ? ReplyHead(kStatusOk, command) + *record : ReplyHead(kStatusNotFound, command)};
  }
  if (command == kCommandWrite && dataLength >= kHostRecordSize) {
    std::string record(reinterpret_cast<const char*>(data),
                       std::min(dataLength, kRecordWithTrailer));
    record.resize(kRecordWithTrailer, '\0');
    std::string error;
    if (!journal.Put(record, error)) {
      std::fprintf(
          stderr, "pos-host: write [%s] NOT stored: %s; closing the connection without an answer\n",
          Printable(data, kHostKeySize).c_str(), error.c_str());
      return {std::string(), true};
    }
    if (verbose)
      std::fprintf(stderr, "pos-host: write [%s] stored\n", Printable(data, kHostKeySize).c_str());
    // Before the answer: once a write is answered the journal is within
    // twice its compacted size.
    CompactWhenGrown(journal);
    return {ReplyHead(kStatusOk, command)};
  }
  if (verbose)
    std::fprintf(stderr, "pos-host: bad request, command %u, %zu data bytes\n", unsigned{command},
                 dataLength);
  return {ReplyHead(kStatusBadRequest, command)};
}

Outcome ServeConnection(Connection& conn, const ServerOptions& options, RecordJournal& journal) {
  const Faults& faults = options.faults;
  int requests = 0;
  for (;;) {
    Outcome got = conn.Fill(kTermHeaderSize);
    if (got != Outcome::Ok) return got;
    const std::uint16_t address = GetU16(conn.Data() + kFrameAddressOffset);
    const std::size_t length = GetU16(conn.Data() + kFrameLengthOffset);
    if (length > kTermBodySize) {
      std::fprintf(stderr, "pos-host: request length %zu is beyond %zu; closing the connection\n",
                   length, kTermBodySize);
      return Outcome::Closed;
    }
    got = conn.Fill(kTermHeaderSize + length);
    if (got != Outcome::Ok) return got;
    const std::uint8_t* body = conn.Data() + kTermHeaderSize;
    ++requests;

    Answer answer;
    if (!faults.silent) answer = AnswerRequest(journal, body, length, options.verbose);
    conn.Consume(kTermHeaderSize + length);
    if (answer.close) return Outcome::Closed;
    std::string& reply = answer.reply;

    if (!faults.silent) {
      if (faults.delayMs > 0 && conn.Delay(faults.delayMs) == Outcome::Stop) return Outcome::Stop;
      std::size_t claimed = reply.size();
      if (faults.oversized) {
        reply.resize(kOversizedBody, '\0');
        claimed = reply.size();
      } else if (faults.malformed) {
        claimed = reply.size() + kMalformedShortfall;
      }
      std::string frame(kTermHeaderSize, '\0');
      auto* head = reinterpret_cast<std::uint8_t*>(frame.data());
      PutU16(head + kFrameAddressOffset, address);
      PutU16(head + kFrameLengthOffset, static_cast<std::uint16_t>(claimed));
      if (const Outcome sent = conn.Send(frame + reply); sent != Outcome::Ok) return sent;
    }
    if (faults.closeAfter > 0 && requests >= faults.closeAfter) return Outcome::Closed;
  }
}

}  // namespace

int Serve(const ServerOptions& options, RecordJournal& journal) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const UniqueFd signalFd(::signalfd(-1, &stopSignals, SFD_CLOEXEC));
  if (!signalFd) {
    std::fprintf(stderr, "pos-host: signalfd: %s\n", std::strerror(errno));
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(options.port));
  if (::inet_aton(options.bindAddress.c_str(), &address.sin_addr) == 0) {
    std::fprintf(stderr, "pos-host: %s is not an IPv4 address\n", options.bindAddress.c_str());
    return 2;
  }
  const UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  if (!listener || ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 16) != 0) {
    std::fprintf(stderr, "pos-host: cannot listen on %s port %d: %s\n", options.bindAddress.c_str(),
                 options.port, std::strerror(errno));
    return 1;
  }
  socklen_t addressLength = sizeof address;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &addressLength);
  const int port = ntohs(address.sin_port);

  std::printf("pos-host: listening on port %d\n", port);
  std::fflush(stdout);
  if (!options.readyFile.empty()) {
    const std::string temporary = options.readyFile + ".tmp";
    if (platform::UniqueFile f{std::fopen(temporary.c_str(), "w")}) {
      std::fprintf(f.get(), "%d\n", port);
      f.reset();  // the whole line is in the file before it appears under its name
      std::rename(temporary.c_str(), options.readyFile.c_str());
    }
  }

  bool stopping = false;
  while (!stopping) {
    pollfd p[2] = {{listener.get(), POLLIN, 0}, {signalFd.get(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents & POLLIN) break;
    if (!(p[0].revents & POLLIN)) continue;
    UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) continue;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Connection conn(std::move(fd), signalFd.get());
    stopping = ServeConnection(conn, options, journal) == Outcome::Stop;
  }
  return 0;
}

}  // namespace vexilo::poshost
