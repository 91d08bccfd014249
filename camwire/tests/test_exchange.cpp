// The exchange step every command passes through: what it returns for each
// shape of reply, and which replies leave the connection out of step.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "IPCamX.h"
#include "korx_exchange.h"
#include "korx_socket.h"
#include "korx_wire.h"
#include "socket_pair.h"

namespace {

// Builds a reply whose header claims size bytes while bytes are really there, so a case can make
// the two disagree. What lies past the 20-byte head is 0x6B filler, and with bytes set to 10 even
// the head is cut short.
std::vector<U8> Reply(U32 size, U32 rep_id, U32 error, size_t bytes) {
  std::vector<U8> v(bytes, 0x6B);
  const rep_result_stru r = {{korx::kSyncReply, size, rep_id, 77}, error};
  std::memcpy(v.data(), &r, std::min(bytes, sizeof(r)));
  return v;
}

}  // namespace

TEST(Exchange, RepliesAndTheirStep) {
  // How the peer behaves decides whether a short reply ends in a time-out, in an end of stream, or
  // whether the send fails first.
  enum Peer { kSendsAndStays, kSendsAndCloses, kGoneBeforeTheRequest };
  struct Case {
    const char* name;
    bool variable;          // a reply of up to 64 bytes behind a 20-byte head
    std::vector<U8> bytes;  // what the peer answers
    Peer peer;
    U32 want;
    bool answered;
    bool out_of_step;
  };
  // One code stands for all failures of the link itself; a code the peer puts in the result word
  // comes back unchanged, as the first case shows.
  const U32 kLost = IPCAMX_ERR_CONNECTION;
  // A wrong id on a fixed reply leaves nothing unread, so the connection stays in step. On a
  // variable reply 64 - 20 = 44 bytes are still waiting, and the next exchange would read them as
  // its header. Lengths 19 and 65 lie just outside the accepted 20 to 64.
  const Case cases[] = {
      {"the result word", false, Reply(20, 1794, 0xF0001234, 20), kSendsAndStays, 0xF0001234, true, false},
      {"a wrong reply id, read whole", false, Reply(20, 1795, ERR_OK, 20), kSendsAndStays, kLost, false, false},
      {"a reply cut off", false, Reply(20, 1794, ERR_OK, 10), kSendsAndCloses, kLost, false, true},
      {"no reply within the time-out", false, {}, kSendsAndStays, kLost, false, true},
      {"the request cannot go out", false, {}, kGoneBeforeTheRequest, kLost, false, true},
      {"a variable reply", true, Reply(64, 1794, ERR_OK, 64), kSendsAndStays, ERR_OK, true, false},
      {"a refused length", true, Reply(65, 1794, ERR_OK, 65), kSendsAndStays, kLost, false, true},
      {"a length below the head", true, Reply(19, 1794, ERR_OK, 20), kSendsAndStays, kLost, false, true},
      {"a wrong reply id before a rest", true, Reply(64, 1795, ERR_OK, 64), kSendsAndStays, kLost, false, true},
      {"a rest cut off", true, Reply(64, 1794, ERR_OK, 40), kSendsAndCloses, kLost, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair sp;
    ASSERT_GE(sp.a, 0);
    // Keeps the case without a reply down to about a tenth of a second.
    _SetSocketRecvTimeout(sp.a, 100);
    if (c.peer == kGoneBeforeTheRequest) {
      close(sp.b);
      sp.b = -1;
    } else if (!c.bytes.empty()) {
      // The reply is queued before the request is sent, so the test needs no second thread to play
      // the peer.
      ASSERT_EQ(write(sp.b, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    }
    // Shutting only the sending side gives the reader an end of stream after the queued bytes,
    // while the request can still be received and checked below.
    if (c.peer == kSendsAndCloses) shutdown(sp.b, SHUT_WR);

    command_header_stru req;
    rep_result_stru rep;
    korx::ReplyTail tail;
    tail.minSize = sizeof(rep);
    tail.maxSize = 64;
    // RunExchange allocates the tail here, and the test has to free it.
    tail.allocate = true;
    tail.headInFront = true;
    korx::Exchange ex;
    ex.func = "test";
    ex.request = &req;
    ex.requestSize = sizeof(req);
    ex.cmdId = 1794;
    ex.clientId = 77;
    ex.reply = &rep;
    ex.replySize = sizeof(rep);
    ex.checks = korx::CHECK_SYNC | korx::CHECK_REP_ID | korx::RESULT_WORD;
    ex.repId = 1794;
    // Without a tail the reply has the fixed 20 bytes; the untouched tail must then still hold a
    // null pointer.
    if (c.variable) ex.tail = &tail;
    testing::internal::CaptureStdout();
    const U32 got = korx::RunExchange(sp.a, ex);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(ex.answered, c.answered);
    EXPECT_EQ(ex.outOfStep, c.out_of_step);
    if (c.peer != kGoneBeforeTheRequest) {
      // The request went out whole, with the link's header.
      command_header_stru sent;
      // MSG_DONTWAIT turns a missing request into a failure at once instead of a hang. The test
      // never fills req, so the command and client ids read here must have been put there from ex.
      ASSERT_EQ(recv(sp.b, &sent, sizeof(sent), MSG_DONTWAIT), static_cast<ssize_t>(sizeof(sent)));
      EXPECT_EQ(sent.sync, korx::kSyncCommand);
      EXPECT_EQ(sent.size, 16u);
      EXPECT_EQ(sent.cmd_id, 1794u);
      EXPECT_EQ(sent.c_id, 77u);
    }
    if (c.variable && c.answered) {
      ASSERT_NE(tail.data, nullptr);
      EXPECT_EQ(tail.length, 64u);
      // With headInFront the allocated block starts with the 20-byte head, so it is compared with
      // the whole reply and not just its last 44 bytes.
      EXPECT_EQ(0, std::memcmp(tail.data, c.bytes.data(), 64));
    } else {
      // Nothing allocated for a reply that is not taken.
      EXPECT_EQ(tail.data, nullptr);
    }
    // Freeing a null pointer does nothing, so refused replies need no branch of their own.
    std::free(tail.data);
  }
}
