// The terminal-message link to the POS host: one TCP connection, one request
// and at most one reply at a time.
//
// Replies carry nothing that ties them to their request, so once an exchange
// has lost step with the host (no reply within the wait, the connection
// closed, a reply refused or found unasked) the connection is dropped and made
// again before the next exchange: a late reply can never be taken for the
// answer to a later request. A reconnect that fails, or a first exchange after
// one that fails the same way, means the host is not answering: the link is
// lost for the rest of the run and every later exchange fails at once.
//
// Request frame (importer to host), 12 + n bytes, n = request data length:
//
//   offset  width  field
//        0      2  terminal address (m_addr), 69
//        2      2  length (m_length) = n + 8, bytes from offset 4 to the end
//        4      4  marker "::::" (3A 3A 3A 3A)
//        8      2  command code
//       10      2  length again, n + 8
//       12      n  request data (at most 1024 bytes)
//
// Reply frame (host to importer), 4 + L bytes:
//
//   offset  width  field
//        0      2  terminal address (ignored)
//        2      2  length L of the body; above 1032 the reply is refused
//        4      5  reply head (TermReplyHead), when L >= 5
//        9  L - 5  reply data, cut to the caller's capacity
//
// All integers are little-endian.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace vexilo {

inline constexpr std::size_t kTermBodySize = 1032;     // m_mesg
inline constexpr std::size_t kTermHeaderSize = 4;      // m_addr, m_length
inline constexpr std::size_t kFrameAddressOffset = 0;  // frame offsets of the header
inline constexpr std::size_t kFrameLengthOffset = 2;
inline constexpr int kMaxRequestData = 1024;            // body less marker, command, length
inline constexpr std::size_t kRequestMarkerOffset = 0;  // body offsets of a request
inline constexpr std::size_t kRequestCommandOffset = 4;
inline constexpr std::size_t kRequestLengthOffset = 6;
inline constexpr std::size_t kRequestDataOffset = 8;
inline constexpr std::size_t kReplyStatusOffset = 0;  // body offsets of a reply
inline constexpr std::size_t kReplyCodeOffset = 4;
inline constexpr std::size_t kReplyHeadSize = 5;
inline constexpr std::uint8_t kRequestMarker[4] = {0x3A, 0x3A, 0x3A, 0x3A};

// Commands of the host.
inline constexpr std::uint16_t kCommandRead = 2;
inline constexpr std::uint16_t kCommandWrite = 9;

// The wait for a reply: 100 readable-byte queries' worth, 50 ms apart.
inline constexpr int kWaitBudgetMs = 4950;

// How long the link waits, in milliseconds. The defaults are the program's;
// only the tests give a link others (shorter ones, so that a test of a host
// that does not answer does not wait out the program's budget).
struct LinkTimings {
  // The wait for a reply (for its header from the send, for its body from
  // the header), and the wait of WaitForInput.
  int waitBudgetMs = kWaitBudgetMs;
  // The timeout of the one receive that waits for a reply, inside the
  // budget so that the end of the wait is the poll's on the monotonic clock:
  // a second under it, more than the lateness of the kernel's timer wheel at
  // any tick rate for a wait of this length. 0: no such receive.
  int receiveTimeoutMs = kWaitBudgetMs - 1000;
  // The bound on every send: a host that stops reading never holds the run.
  int sendTimeoutMs = 5000;
  // The bound on a connect (about what a Windows connect takes to give up).
  int connectTimeoutMs = 21000;
};

// The message buffer: a 4-byte header and the body, in wire order.
class CTermMsg {
 public:
  std::uint16_t m_addr = 0;
  std::uint16_t m_length = 0;
  std::uint8_t m_mesg[kTermBodySize] = {};

  // The trace line of the message ("\n<prefix>  m_addr = ..  m_length = ..
  // m_mesg = " and the first 16 body bytes in hex, at most 128 characters).
  // Written to standard error when VEXILO_TRACE is set, nowhere otherwise.
  std::string DumpMsg(const std::string& prefix) const;
};

// The first five body bytes of a reply: a 4-byte field and a 1-byte field.
struct TermReplyHead {
  std::uint8_t status[4] = {0, 0, 0, 0};
  std::uint8_t code = 0;
};

class CTSock {
 public:
  explicit CTSock(const LinkTimings& timings = LinkTimings{});
  ~CTSock();
  CTSock(const CTSock&) = delete;
  CTSock& operator=(const CTSock&) = delete;

  // Creates the TCP stream socket. False (with LastError) when it fails.
  bool Create();
  // Connects to `host` (a dotted IPv4 address as it is, any other name
  // resolved to its first IPv4 address; empty means this machine) on `port`,
  // blocking until it succeeds or fails (at most about 21 s, the connect
  // timeout of the link's timings). The host and
  // port are kept for the reconnects after a reset.
  bool Connect(const std::string& host, int port);
  // The system's error text of the last failed Create or Connect.
  const std::string& LastError() const { return lastError_; }
  void Close();
  bool IsOpen() const { return static_cast<bool>(fd_); }
  // The host stopped answering: no exchange is tried again in this run.
  bool Lost() const { return lost_; }
  // The last exchange got a whole reply frame from the host (a short one
  // included). False after a failure, a timeout, a closed connection, or an
  // exchange that awaited no reply.
  bool Answered() const { return answered_; }

  const LinkTimings& Timings() const { return timings_; }

  void SetTerminalAddress(std::uint16_t address) { terminalAddress_ = address; }
  std::uint16_t TerminalAddress() const { return terminalAddress_; }

  // One exchange: sends the request and, when `capacity` is above 0, waits
  // for the reply. -1 on failure (and at once while the link is lost); 0 for
  // no reply awaited or an empty reply; L for a reply of 1 to 5 body bytes;
  // otherwise the count of reply data bytes copied into `reply`. A reset
  // pending from an earlier exchange is made first.
  int Transact(std::uint16_t command, int dataLength, const void* data, TermReplyHead& head,
               void* reply, int capacity);
  // Discards whatever input is waiting: 1 when some was found, 0 when none.
  int FlushInput();
  // 1 once at least `count` bytes are readable; 0 when the wait budget is
  // spent first (measured on the monotonic clock), or the peer has closed
  // with fewer bytes waiting.
  int WaitForInput(int count);

  // The two message buffers (the last request sent, the last reply read).
  const CTermMsg& SendMessage() const { return *send_; }
  const CTermMsg& ReceiveMessage() const { return *receive_; }

 private:
  // Polls until `count` bytes are readable (1) or the deadline has passed
  // or the peer has closed with fewer (0; one last look is made even then).
  // A wake may come with fewer bytes when the kernel does not keep to the
  // low-water mark: callers look at what is there.
  int PollFor(int count, std::chrono::steady_clock::time_point deadline);
  // Sets the socket's receive low-water mark (only when it changes); false
  // when it cannot be set.
  bool SetLowWater(int count);
  // Bytes readable now; -1 when the query fails.
  int Readable() const;
  bool SendAll(const std::uint8_t* data, std::size_t size);
  // The exchange lost step with the host: drops the connection so that the
  // next exchange starts on a new one (or, when this was the first exchange
  // on a new one, gives the link up). Returns -1.
  int LoseStep();
  // Makes the connection again after a reset; false (and the link lost)
  // when it cannot be made.
  bool Reconnect();

  // Step 9 of an exchange: the reply head and data from the receive message.
  int TakeReply(TermReplyHead& head, void* reply, int capacity) const;

  LinkTimings timings_;
  bool tracing_;           // VEXILO_TRACE was set when the link was made
  platform::UniqueFd fd_;  // the socket; closed with the link
  std::uint16_t terminalAddress_ = 0;
  std::string host_;  // where Connect went, for the reconnects
  int port_ = 0;
  bool resetPending_ = false;  // the connection was dropped; make it again first
  bool fresh_ = false;         // no exchange has been answered since the last reconnect
  bool lost_ = false;
  bool answered_ = false;
  int lowWater_ = 1;           // the socket's receive low-water mark
  bool receiveWaits_ = false;  // a receive may block, up to the socket's receive timeout
  bool strayInput_ = false;    // bytes beyond the last reply were received with it
  std::unique_ptr<CTermMsg> send_;
  std::unique_ptr<CTermMsg> receive_;
  std::string lastError_;
};

}  // namespace vexilo
