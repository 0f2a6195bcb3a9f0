// The terminal-message link against a scripted host on 127.0.0.1.
#include "hostlink/term_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "hostlink/connect.h"
#include "hostlink/scripted_host.h"
#include "platform/keep_alive.h"
#include "support/closed_port.h"
#include "support/link_timings.h"
#include "support/recording_view.h"
#include "support/scoped_env.h"

namespace vexilo {
namespace {

using testing::ClosedPort;
using testing::HostAnswer;
using testing::kTestLinkTimings;
using testing::kTestWaitBudgetSeconds;
using testing::ReplyFrame;
using testing::ScopedEnv;
using testing::ScriptedHost;
using testing::SeenFrame;
using Clock = std::chrono::steady_clock;

// The program's wait for a reply, in seconds: what one of its exchanges that
// fails at once stays well below. The tests that wait in vain have a link
// of the tests' timings, whose budget (kTestWaitBudgetSeconds) is what such
// an exchange costs.
constexpr double kWaitBudgetSeconds = kWaitBudgetMs / 1000.0;

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A link connected to `host` with terminal address 69, waiting as `timings`
// say (the program's unless told).
std::unique_ptr<CTSock> Connected(const ScriptedHost& host,
                                  const LinkTimings& timings = LinkTimings{}) {
  auto link = std::make_unique<CTSock>(timings);
  EXPECT_TRUE(link->Create());
  EXPECT_TRUE(link->Connect("127.0.0.1", host.port())) << link->LastError();
  link->SetTerminalAddress(69);
  return link;
}

// The frames the host has seen, once it has seen `n` of them.
std::vector<SeenFrame> FramesAfter(const ScriptedHost& host, std::size_t n) {
  return host.WaitForFrames(n);
}

TEST(TermLinkFrames, ReadAndWriteRequestsGoOutByteExact) {
  ScriptedHost host([](const SeenFrame&) { return HostAnswer{ReplyFrame(std::string(5, '\0'))}; });
  auto link = Connected(host);
  TermReplyHead head;
  std::array<std::uint8_t, 260> reply{};

  std::array<std::uint8_t, 24> read{};
  read[0] = 1;
  std::string key = "189" + std::string(19, ' ');
  std::memcpy(read.data() + 2, key.data(), 22);
  EXPECT_EQ(link->Transact(2, 24, read.data(), head, reply.data(), 258), 5);

  std::array<std::uint8_t, 258> write{};
  for (std::size_t i = 0; i < 256; ++i) write[i] = static_cast<std::uint8_t>(i * 7 + 1);
  EXPECT_EQ(link->Transact(9, 258, write.data(), head, reply.data(), 260), 5);

  const auto frames = FramesAfter(host, 2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(Hex(frames[0].bytes),
            "45 00 20 00 3A 3A 3A 3A 02 00 20 00 01 00 31 38 39 20 20 20 20 20 20 20 20 20 20 20 "
            "20 20 20 20 20 "
            "20 20 20");
  ASSERT_EQ(frames[1].bytes.size(), 270u);
  EXPECT_EQ(Hex(frames[1].bytes.substr(0, 12)), "45 00 0A 01 3A 3A 3A 3A 09 00 0A 01");
  EXPECT_EQ(frames[1].bytes.substr(12),
            std::string(reinterpret_cast<const char*>(write.data()), 258));
  EXPECT_EQ(link->SendMessage().m_length, 266);
}

TEST(TermLinkFrames, RequestDataAboveLimitIsRefusedAndNothingSent) {
  ScriptedHost host([](const SeenFrame&) { return HostAnswer{ReplyFrame(std::string(5, '\0'))}; });
  auto link = Connected(host);
  TermReplyHead head;
  std::vector<std::uint8_t> data(1025, 'x');
  std::array<std::uint8_t, 8> reply{};
  EXPECT_EQ(link->Transact(9, 1025, data.data(), head, reply.data(), 8), -1);
  EXPECT_EQ(link->Transact(9, 1024, data.data(), head, reply.data(), 8),
            5);  // the 5-byte head alone
  const auto frames = FramesAfter(host, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes.size(), 1036u);
}

struct ReplyCase {
  const char* name;
  int bodyLength;
  int capacity;
  int result;
  bool headFilled;
  int copied;
};

class TermLinkReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(TermLinkReplies, ResultHeadAndCopiedBytesFollowTheReplyLength) {
  const ReplyCase& c = GetParam();
  std::string body;
  for (int i = 0; i < c.bodyLength; ++i) body += static_cast<char>(0x10 + i % 200);
  ScriptedHost host([&](const SeenFrame&) { return HostAnswer{ReplyFrame(body)}; });
  auto link = Connected(host);

  TermReplyHead head;
  head.status[0] = 0xEE;
  head.code = 0xEE;
  std::vector<std::uint8_t> reply(static_cast<std::size_t>(c.capacity) + 8, 0xEE);
  const std::uint8_t request[24] = {1};
  EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), c.capacity), c.result);

  if (c.headFilled) {
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(head.status), 4)), "10 11 12 13");
    EXPECT_EQ(head.code, 0x14);
  } else {
    EXPECT_EQ(head.status[0], 0xEE);
    EXPECT_EQ(head.code, 0xEE);
  }
  for (int i = 0; i < c.copied; ++i)
    ASSERT_EQ(reply[static_cast<std::size_t>(i)], 0x10 + (i + 5) % 200) << i;
  EXPECT_EQ(reply[static_cast<std::size_t>(c.copied)], 0xEE) << "copied beyond the count";
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, TermLinkReplies,
    ::testing::Values(ReplyCase{"Empty", 0, 258, 0, false, 0},
                      ReplyCase{"Three", 3, 258, 3, false, 0},
                      ReplyCase{"HeadOnly", 5, 258, 5, true, 0},
                      ReplyCase{"OneDataByte", 6, 258, 1, true, 1},
                      ReplyCase{"RecordCutToCapacity", 263, 258, 258, true, 258},
                      ReplyCase{"LongReplyCutToCapacity", 300, 260, 260, true, 260},
                      ReplyCase{"LargestAccepted", 1032, 1100, 1027, true, 1027}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

// Exchanges that lose step with the host: each fails, and the next exchange
// goes out on a new connection, where it is answered as its own request.
struct OutOfStepCase {
  const char* name;
  HostAnswer first;        // the host's answer to the first request it gets
  bool unaskedBytesFirst;  // a reply nobody asked for is waiting before the first request
};

class TermLinkOutOfStep : public ::testing::TestWithParam<OutOfStepCase> {};

TEST_P(TermLinkOutOfStep, NextExchangeIsAnsweredOnANewConnection) {
  const OutOfStepCase& c = GetParam();
  int n = 0;
  ScriptedHost host([&](const SeenFrame&) {
    return ++n == 1 ? c.first : HostAnswer{ReplyFrame(std::string(5, '\0') + "ok")};
  });
  auto link = Connected(host);
  if (c.unaskedBytesFirst) {
    host.Push(ReplyFrame(std::string(263, 'L')));
    ASSERT_EQ(link->WaitForInput(4 + 263), 1) << "the unasked reply has come";
  }
  TermReplyHead head;
  head.code = 0xEE;
  std::array<std::uint8_t, 258> reply{};
  reply.fill(0xEE);
  const std::uint8_t request[24] = {1};
  const auto start = Clock::now();
  EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), 258), -1);
  EXPECT_LT(SecondsSince(start), kWaitBudgetSeconds) << "none of these waits for the budget";
  EXPECT_EQ(head.code, 0xEE) << "a failed exchange touches neither the head nor the buffer";
  EXPECT_EQ(reply[0], 0xEE);
  EXPECT_FALSE(link->Answered());
  EXPECT_FALSE(link->IsOpen()) << "the connection that lost step is dropped at once";
  EXPECT_FALSE(link->Lost());

  EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), 258), 2);
  EXPECT_TRUE(link->Answered());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()), 2), "ok");
  EXPECT_EQ(host.ConnectionsTaken(), 2);
  // An unasked reply is thrown away and its exchange sends nothing.
  EXPECT_EQ(FramesAfter(host, c.unaskedBytesFirst ? 1 : 2).size(), c.unaskedBytesFirst ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, TermLinkOutOfStep,
    ::testing::Values(
        OutOfStepCase{"OversizedReply", HostAnswer{ReplyFrame(std::string(1033, 'z'))}, false},
        OutOfStepCase{"UnaskedReplyWaiting", HostAnswer{ReplyFrame(std::string(5, '\0') + "ok")},
                      true},
        OutOfStepCase{"HostClosedWithoutReply", HostAnswer{"", 0, true}, false},
        OutOfStepCase{"BodyCutShortByClose",
                      HostAnswer{ReplyFrame(std::string(100, 'c'), 263), 0, true}, false}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

// A reply later than the wait: it never reaches the exchange that comes
// after, which gets its own answer on its own connection.
TEST(TermLinkFailures, LateReplyIsNeverTakenForTheNextRequestsAnswer) {
  int n = 0;
  ScriptedHost host([&](const SeenFrame&) {
    ++n;
    return n == 1 ? HostAnswer{ReplyFrame(std::string(5, '\0') + "late"),
                               kTestLinkTimings.waitBudgetMs + 300}
                  : HostAnswer{ReplyFrame(std::string(5, '\0') + "own")};
  });
  auto link = Connected(host, kTestLinkTimings);
  TermReplyHead head;
  std::array<std::uint8_t, 258> reply{};
  const std::uint8_t request[24] = {1};
  EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), 258), -1);
  ASSERT_TRUE(host.WaitForAnswersSent(1)) << "the late reply went out";
  EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), 258), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()), 3), "own");
}

TEST(TermLinkFailures, CapacityZeroSendsAndReturnsWithoutWaitingForTheReply) {
  // The host holds its answer back until the exchange has returned: an
  // exchange that waited for it would spend its whole budget and fail.
  std::promise<void> answerNow;
  ScriptedHost host([answered = answerNow.get_future().share()](const SeenFrame&) {
    answered.wait();
    return HostAnswer{ReplyFrame(std::string(5, '\0'))};
  });
  auto link = Connected(host);
  TermReplyHead head;
  const std::uint8_t request[24] = {1};
  EXPECT_EQ(link->Transact(9, 24, request, head, nullptr, 0), 0);
  answerNow.set_value();
  EXPECT_EQ(FramesAfter(host, 1).size(), 1u);
}

struct SilentCase {
  const char* name;
  std::string answer;  // what the host sends, late, before falling silent
  int delayMs;
};

class TermLinkSilentHost : public ::testing::TestWithParam<SilentCase> {};

// The header has the wait budget from the send, however little of it comes,
// measured on the monotonic clock: the exchange ends when the budget is
// spent, not a budget after the last bytes came, nor when a socket timer
// rounded up would. The next exchange goes out on a new connection; when
// that one is not answered either, the host has stopped answering and the
// link is given up: every later exchange fails at once.
TEST_P(TermLinkSilentHost, OneWaitThenOneMoreOnANewConnectionThenTheLinkIsLost) {
  const SilentCase& c = GetParam();
  ScriptedHost host([&](const SeenFrame&) { return HostAnswer{c.answer, c.delayMs}; });
  auto link = Connected(host, kTestLinkTimings);
  TermReplyHead head;
  std::array<std::uint8_t, 258> reply{};
  const std::uint8_t request[24] = {1};
  double shortest = 1e9;
  for (int exchange = 0; exchange < 2; ++exchange) {
    const auto start = Clock::now();
    EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), 258), -1);
    const double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, kTestWaitBudgetSeconds) << exchange;
    EXPECT_LT(elapsed, kTestWaitBudgetSeconds + 0.5) << exchange;
    shortest = std::min(shortest, elapsed);
    EXPECT_EQ(link->Lost(), exchange == 1);
  }
  // The wait ends at its deadline, not at a rounded-up socket timer (which
  // came to about 5.11 s of the program's 4.95). One of the two waits may be
  // held up by a busy machine; both hardly ever are.
  EXPECT_LT(shortest, kTestWaitBudgetSeconds + 0.05);
  EXPECT_EQ(host.ConnectionsTaken(), 2);
  const auto start = Clock::now();
  EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), 258), -1);
  EXPECT_LT(SecondsSince(start), 0.5) << "a lost link waits no more";
  EXPECT_EQ(FramesAfter(host, 2).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TermLinkSilentHost,
    ::testing::Values(SilentCase{"Nothing", "", 0},
                      // Late by 70% of the budget.
                      SilentCase{"HalfAHeaderLate", ReplyFrame(std::string(263, 'h')).substr(0, 2),
                                 kTestLinkTimings.waitBudgetMs * 7 / 10}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

TEST(TermLinkFailures, HostGoneForGoodLosesTheLinkAtTheReconnectWithoutWaiting) {
  // One connection only: once it is closed, connects are refused.
  ScriptedHost host(
      [](const SeenFrame&) {
        return HostAnswer{ReplyFrame(std::string(3, 'p')), 0, true};
      },
      1);
  auto link = Connected(host);
  TermReplyHead head;
  std::array<std::uint8_t, 258> reply{};
  const std::uint8_t request[24] = {1};
  EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), 258), 3);
  ASSERT_TRUE(host.WaitUntilFinished()) << "the host has closed and stopped listening";
  const auto start = Clock::now();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), 258), -1) << i;
  EXPECT_LT(SecondsSince(start), kWaitBudgetSeconds) << "an exchange waited for a closed host";
  EXPECT_TRUE(link->Lost());
}

TEST(TermLinkFailures, SlowHostIsAnsweredAsSoonAsItsReplyComes) {
  // The header and the body arrive apart; the wait takes the body when it
  // is all there.
  ScriptedHost host([](const SeenFrame&) {
    return HostAnswer{ReplyFrame(std::string(263, 'b')), 150};
  });
  auto link = Connected(host);
  TermReplyHead head;
  std::array<std::uint8_t, 258> reply{};
  const std::uint8_t request[24] = {1};
  EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), 258), 258);
  EXPECT_EQ(reply[257], 'b');
}

// A window waiting for a slow host keeps repainting: with a keep-alive hook
// installed the wait calls it while the reply is not there, and still takes
// the reply as soon as it comes.
TEST(TermLinkFailures, AWaitForASlowHostKeepsTheWindowAlive) {
  ScriptedHost host([](const SeenFrame&) {
    return HostAnswer{ReplyFrame(std::string(263, 'b')), 200};
  });
  auto link = Connected(host);
  int calls = 0;
  const platform::ScopedKeepAlive alive([&calls] { ++calls; });
  TermReplyHead head;
  std::array<std::uint8_t, 258> reply{};
  const std::uint8_t request[24] = {1};
  EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), 258), 258);
  EXPECT_GE(calls, 3);
}

TEST(TermLinkFailures, ReplyArrivingInPartsIsTakenWhenComplete) {
  // The host sends the first two bytes as its answer and the rest in two
  // more parts once those are out, spaced a little so that the exchange
  // sees them come one by one.
  const std::string reply = ReplyFrame(std::string(263, 'p'));
  ScriptedHost host([&](const SeenFrame&) { return HostAnswer{reply.substr(0, 2)}; });
  auto link = Connected(host);
  std::thread rest([&] {
    if (!host.WaitForAnswersSent(1)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.Push(reply.substr(2, 100));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.Push(reply.substr(102));
  });
  TermReplyHead head;
  std::array<std::uint8_t, 258> data{};
  const std::uint8_t request[24] = {1};
  EXPECT_EQ(link->Transact(2, 24, request, head, data.data(), 258), 258);
  rest.join();
  EXPECT_EQ(data[257], 'p');
}

TEST(TermLinkFailures, BytesSentWithAReplyPutTheNextExchangeOutOfStep) {
  // The first answer carries a second frame nobody asked for, in the same
  // write: the first exchange takes its own reply, the next one finds the
  // stream out of step and sends nothing, and the one after that goes out
  // on a new connection.
  int n = 0;
  ScriptedHost host([&](const SeenFrame&) {
    ++n;
    const std::string own = ReplyFrame(std::string(5, '\0') + "own" + std::to_string(n));
    return HostAnswer{n == 1 ? own + ReplyFrame(std::string(5, '\0') + "unasked") : own};
  });
  auto link = Connected(host);
  TermReplyHead head;
  std::array<std::uint8_t, 258> reply{};
  const std::uint8_t request[24] = {1};
  EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), 258), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()), 4), "own1");
  EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), 258), -1);
  EXPECT_FALSE(link->IsOpen());
  EXPECT_EQ(link->Transact(2, 24, request, head, reply.data(), 258), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()), 4), "own2");
  EXPECT_EQ(host.ConnectionsTaken(), 2);
  EXPECT_EQ(FramesAfter(host, 2).size(), 2u) << "the out-of-step exchange sent nothing";
}

TEST(TermLinkTrace, DumpMsgFormatsTheLineAndWritesItOnlyWhenTracing) {
  CTermMsg msg;
  msg.m_addr = 69;
  msg.m_length = 266;
  for (int i = 0; i < 20; ++i) msg.m_mesg[i] = static_cast<std::uint8_t>(0x3A + i);
  const std::string expected =
      "\nSend   m_addr = 69  m_length =  266  m_mesg = 3a 3b 3c 3d 3e 3f 40 41 42 43 44 45 46 47 "
      "48 49 ";

  const ScopedEnv trace("VEXILO_TRACE", std::nullopt);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(msg.DumpMsg("Send "), expected);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  trace.Set("1");
  ::testing::internal::CaptureStderr();
  msg.DumpMsg("Send ");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected.substr(1) + "\n");
  trace.Unset();

  // A long prefix: the bytes stop once the line reaches 124 characters.
  const std::string line = msg.DumpMsg(std::string(70, 'p'));
  EXPECT_LE(line.size(), 128u);
  EXPECT_GE(line.size(), 124u);
}

struct ConnectCase {
  const char* name;
  bool unattended;
  bool hostUp;
  const char* hostName;  // "" for this machine
};

class ConnectHostTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectHostTest, LinkAndMessageFollowTheOutcome) {
  const ConnectCase& c = GetParam();
  RecordingView view;
  vexilo::Run run(view);
  run.state.unattended = c.unattended;
  run.state.hostName = c.hostName;

  std::optional<ScriptedHost> host;
  const ClosedPort noHost;
  if (c.hostUp) {
    host.emplace([](const SeenFrame&) { return HostAnswer{ReplyFrame(std::string(5, '\0'))}; });
    run.state.hostPort = host->port();
  } else {
    run.state.hostPort = noHost.port();
  }

  const int result = ConnectHost(run);
  if (c.hostUp) {
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(run.link);
    EXPECT_EQ(run.link->TerminalAddress(), 69);
    EXPECT_TRUE(view.messages.empty());
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(run.link);
    if (c.unattended) {
      EXPECT_TRUE(view.messages.empty());
    } else {
      ASSERT_EQ(view.messages.size(), 1u);
      // The system's own text, then where the link was to go.
      const std::string target = *c.hostName == '\0' ? "127.0.0.1" : c.hostName;
      EXPECT_EQ(view.messages[0], "Failed Socket Connect()\n\rMessage 1106\n\n" + target + ":" +
                                      std::to_string(noHost.port()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ConnectHostTest,
    ::testing::Values(ConnectCase{"DottedAddress", false, true, "127.0.0.1"},
                      ConnectCase{"NameResolved", true, true, "localhost"},
                      ConnectCase{"EmptyNameIsThisMachine", false, true, ""},
                      ConnectCase{"RefusedInteractive", false, false, "127.0.0.1"},
                      ConnectCase{"RefusedUnattended", true, false, "127.0.0.1"},
                      ConnectCase{"UnknownName", false, false, "no-such-host.invalid"}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

TEST(ConnectHostTest, ReconnectReplacesTheExistingLink) {
  ScriptedHost host([](const SeenFrame&) { return HostAnswer{ReplyFrame(std::string(5, '\0'))}; });
  RecordingView view;
  vexilo::Run run(view);
  run.state.hostName = "127.0.0.1";
  run.state.hostPort = host.port();
  ASSERT_EQ(ConnectHost(run), 1);
  const ClosedPort noHost;
  run.state.hostPort = noHost.port();
  // The old link is dropped first, so a failed connect leaves none.
  EXPECT_EQ(ConnectHost(run), 0);
  EXPECT_FALSE(run.link);
}

// The program waits as it always has: nothing but a test in its own process
// gives a link other timings.
TEST(LinkTimingsTest, ALinkWaitsAsTheProgramDoesUnlessATestSaysOtherwise) {
  const CTSock plain;
  EXPECT_EQ(plain.Timings().waitBudgetMs, 4950);
  EXPECT_EQ(plain.Timings().receiveTimeoutMs, 3950);
  EXPECT_EQ(plain.Timings().sendTimeoutMs, 5000);
  EXPECT_EQ(plain.Timings().connectTimeoutMs, 21000);
  EXPECT_EQ(HostLinkTimings().waitBudgetMs, kWaitBudgetMs);
  EXPECT_EQ(HostLinkTimings().connectTimeoutMs, 21000);

  ScriptedHost host([](const SeenFrame&) { return HostAnswer{ReplyFrame(std::string(5, '\0'))}; });
  RecordingView view;
  vexilo::Run run(view);
  run.state.hostName = "127.0.0.1";
  run.state.hostPort = host.port();
  ASSERT_EQ(ConnectHost(run), 1);
  EXPECT_EQ(run.link->Timings().waitBudgetMs, kWaitBudgetMs);
  {
    const testing::ScopedHostLinkTimings shortWaits(kTestLinkTimings);
    ASSERT_EQ(ConnectHost(run), 1);
    EXPECT_EQ(run.link->Timings().waitBudgetMs, kTestLinkTimings.waitBudgetMs);
    EXPECT_EQ(run.link->Timings().receiveTimeoutMs, kTestLinkTimings.receiveTimeoutMs);
    EXPECT_EQ(run.link->Timings().sendTimeoutMs, kTestLinkTimings.sendTimeoutMs);
    EXPECT_EQ(run.link->Timings().connectTimeoutMs, kTestLinkTimings.connectTimeoutMs);
  }
  ASSERT_EQ(ConnectHost(run), 1);
  EXPECT_EQ(run.link->Timings().waitBudgetMs, kWaitBudgetMs) << "the program's timings are back";
}

}  // namespace
}  // namespace vexilo
