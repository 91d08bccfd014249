/*
 * Exercises the socket helpers over real descriptors: receives and sends of a full length,
 * time-outs, option setters and a case-blind compare. The transfer tests drive one end of a
 * SocketPair through a helper and play the peer on the other, with 1 expected for success and 0
 * for failure. Tests that swap a signal's action put the old one back at their end, since it is
 * shared by the whole process.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "korx_socket.h"
#include "socket_pair.h"

namespace {

// Does nothing, but must be installed: SIGUSR2 would otherwise end the process instead of
// interrupting the receive.
void OnSignal(int) {}

}  // namespace

TEST(Rrecv, PeerClosingMidRecordEndsAtOnce) {
  SocketPair p;
  ASSERT_GE(p.a, 0);
  const char part[10] = "012345678";
  ASSERT_EQ(write(p.b, part, sizeof(part)), 10);
  close(p.b);
  p.b = -1;
  char buf[36];
  // A receive that returns 0 at end of stream leaves errno alone, so a loop that looked at errno
  // there would see this EINTR and retry without end.
  errno = EINTR;  // left over from an earlier call on this thread
  const auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(_Rrecv(p.a, buf, 36, 0, 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::milliseconds(500));
  EXPECT_EQ(0, std::memcmp(buf, part, 10));
}

TEST(Rrecv, ZeroLengthSucceeds) {
  SocketPair p;
  char c;
  // The peer has sent nothing, so a call that tried to receive here would block; a length of zero
  // or less must return first.
  EXPECT_EQ(_Rrecv(p.a, &c, 0, 0, 0), 1);
  EXPECT_EQ(_Rrecv(p.a, &c, -5, 0, 0), 1);
}

TEST(Rrecv, InterruptedReceiveIsRepeated) {
  struct sigaction sa = {};
  sa.sa_handler = &OnSignal;  // no SA_RESTART: the receive fails with EINTR
  struct sigaction old;
  ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);
  SocketPair p;
  char buf[36] = {};
  std::atomic<int> rc{-1};
  std::atomic<bool> started{false};
  std::thread reader([&] {
    started = true;
    rc = _Rrecv(p.a, buf, 36, 0, 0);
  });
  while (!started) std::this_thread::yield();
  ASSERT_EQ(write(p.b, "first-part-", 11), 11);
  // Gives the reader time to take the 11 bytes and block for the rest, so that the signal lands in
  // a waiting receive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pthread_kill(reader.native_handle(), SIGUSR2);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Sends 25 of the 26 characters: 11 + 25 fills the 36-byte record exactly, so the expected text
  // ends in "recor".
  ASSERT_EQ(write(p.b, "and-the-rest-of-the-record", 25), 25);
  reader.join();
  sigaction(SIGUSR2, &old, nullptr);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(std::string(buf, 36), "first-part-and-the-rest-of-the-recor");
}

TEST(Rrecv, ReceiveTimeOutIsAFailure) {
  SocketPair p;
  _SetSocketRecvTimeout(p.a, 100);
  char buf[4];
  const auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(_Rrecv(p.a, buf, 4, 0, 0), 0);
  const auto spent = std::chrono::steady_clock::now() - t;
  EXPECT_GE(spent, std::chrono::milliseconds(90));
  EXPECT_LT(spent, std::chrono::milliseconds(2000));
}

TEST(Rsend, PeerGoneIsAFailureWithoutSigpipe) {
  struct sigaction dfl = {};
  // The default action must be in force, because an ignored SIGPIPE would hide a send that raises
  // it.
  dfl.sa_handler = SIG_DFL;
  struct sigaction old;
  ASSERT_EQ(sigaction(SIGPIPE, &dfl, &old), 0);
  SocketPair p;
  close(p.b);
  p.b = -1;
  char data[64] = {};
  EXPECT_EQ(_Rsend(p.a, data, sizeof(data), 0), 0);  // the process is still here
  sigaction(SIGPIPE, &old, nullptr);
}

TEST(Rsend, SendsEverything) {
  SocketPair p;
  std::string big(200000, 'k');
  std::string got(big.size(), '\0');
  // Drains the other end during the send, which could otherwise block once the socket buffers are
  // full.
  std::thread reader([&] { EXPECT_EQ(_Rrecv(p.b, &got[0], static_cast<int>(got.size()), 0, 0), 1); });
  EXPECT_EQ(_Rsend(p.a, big.data(), static_cast<int>(big.size()), 0), 1);
  reader.join();
  EXPECT_EQ(got, big);
}

TEST(SocketOptions, TimeOutsBlockingAndNoDelay) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  struct Case {
    unsigned long ms;
    long sec, usec;
  };
  // Milliseconds are split into seconds and microseconds: 1500 gives 1 s and 500000 us.
  for (const Case& c : {Case{45000, 45, 0}, Case{1500, 1, 500000}, Case{1000, 1, 0}}) {
    _SetSocketRecvTimeout(s, c.ms);
    _SetSocketSendTimeout(s, c.ms);
    for (int opt : {SO_RCVTIMEO, SO_SNDTIMEO}) {
      timeval tv = {};
      socklen_t len = sizeof(tv);
      ASSERT_EQ(getsockopt(s, SOL_SOCKET, opt, &tv, &len), 0);
      EXPECT_EQ(tv.tv_sec, c.sec) << c.ms;
      EXPECT_EQ(tv.tv_usec, c.usec) << c.ms;
    }
  }
  // True sets O_NONBLOCK and false clears it.
  _SetSocketBlockingMode(s, true);
  EXPECT_NE(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
  _SetSocketBlockingMode(s, false);
  EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
  _SetSocketTcpNoDelay(s, true);
  int v = 0;
  socklen_t len = sizeof(v);
  getsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, &len);
  EXPECT_NE(v, 0);
  _SetSocketTcpNoDelay(s, false);
  getsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, &len);
  EXPECT_EQ(v, 0);
  close(s);
}

TEST(Stricmp, LetterCaseOnly) {
  struct Case {
    const char *a, *b;
    int want;
  };
  const Case cases[] = {
      {"Pelco_D", "pelco_d", 0},
      {"Pelco_D", "PELCO_D", 0},
      {"Korvane_VISCA", "korvane_visca", 0},
      {"Pelco_D", "Pelco_D ", -1},
      {"Pelco_D", "Pelco_P", -1},
      {"", "", 0},
      {"@", "`", -1},  // 32 apart but not letters
      {"_", "\x7f", -1},
      {"ONVIF", "onvif", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(stricmp(c.a, c.b), c.want) << c.a << " / " << c.b;
}
