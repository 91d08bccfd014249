// One request and its reply on a connection of the device protocol. Every
// command camwire sends passes through RunExchange: the request goes out
// whole, the reply is received to a bounded length, and exactly the checks
// that the protocol gives for that command are made.
//
// A reply that cannot be read whole (a length that is refused, a reply cut
// off, a receive that times out) leaves the connection out of step: what
// arrives next may be the rest of this reply or the late reply itself, never
// the answer to the next command. RunExchange reports that in `outOfStep`;
// the link then shuts its sockets down and never reads them again.
#pragma once

#include <cstdint>

namespace korx {

// What a reply must show, as the protocol checks it for a command.
enum : uint32_t {
  CHECK_SYNC = 1u << 0,         // sync is "KoRv"
  CHECK_SYNC_EITHER = 1u << 1,  // sync is "KoRv" or "kOrV"
  CHECK_REP_ID = 1u << 2,       // rep_id is `repId`
  CHECK_CLIENT_ID = 1u << 3,    // c_id is `clientId`
  RESULT_WORD = 1u << 4,        // the word at `resultAt` is the command's result
};

// The part of a variable reply behind its fixed head. The head's `size`
// field counts the whole reply, head included.
struct ReplyTail {
  uint32_t minSize = 0;          // a smaller size is malformed
  uint32_t maxSize = 0;          // a larger size is refused, nothing allocated
  // Where the rest goes: `room` (roomSize bytes), or, with `allocate`, a
  // zeroed buffer made here (free it with std::free), at least
  // `allocAtLeast` bytes and rounded up to whole cipher blocks, with a copy
  // of the head in front when `headInFront` is set.
  uint8_t* room = nullptr;
  uint32_t roomSize = 0;
  bool allocate = false;
  bool headInFront = false;
  uint32_t allocAtLeast = 0;
  // Log texts, each optional; they take the announced size (%u).
  const char* tooSmall = nullptr;
  const char* tooLarge = nullptr;
  // Log text when the rest cannot be received; it takes errno (%d).
  const char* recvFailed = nullptr;

  // Filled by RunExchange.
  uint32_t size = 0;             // the size the head announced
  uint8_t* data = nullptr;       // the allocated buffer, or null
  uint32_t length = 0;           // bytes in `data`, or received into `room`
};

struct Exchange {
  Exchange() = default;
  // A request whose header is written here and a fixed reply.
  Exchange(const char* f, void* req, uint32_t reqSize, uint32_t cmd, void* rep, uint32_t repSize)
      : func(f), request(req), requestSize(reqSize), cmdId(cmd), reply(rep), replySize(repSize) {}

  const char* func = "";         // the operation that logs
  // The request, sent whole; null sends nothing (the device speaks first).
  // With a non-zero `cmdId` its 16-byte command header is written here
  // ("kOrV", requestSize, cmdId, clientId) before it goes out.
  void* request = nullptr;
  uint32_t requestSize = 0;
  uint32_t cmdId = 0;
  // The reply's fixed part (it begins with a reply header unless
  // `replySize` is smaller than one); null with size 0 receives nothing.
  void* reply = nullptr;
  uint32_t replySize = 0;
  uint32_t checks = 0;
  uint32_t repId = 0;
  uint32_t clientId = 0;
  uint32_t resultAt = 16;
  ReplyTail* tail = nullptr;
  // Log texts, each optional. sendFailed and recvFailed take errno (%d).
  const char* sendFailed = nullptr;
  const char* recvFailed = nullptr;
  const char* badSync = nullptr;
  const char* badRepId = nullptr;
  const char* badClientId = nullptr;

  // Filled by RunExchange.
  bool sent = false;             // the request went out whole
  bool answered = false;         // the reply came whole and passed its checks
  bool outOfStep = false;
};

// The exchange of a request record and a reply record.
template <typename Request, typename Reply>
Exchange Command(const char* func, Request& req, uint32_t cmdId, Reply& rep) {
  return Exchange(func, &req, sizeof(req), cmdId, &rep, sizeof(rep));
}

// Runs the exchange on socket `s`. The result word: the reply's result when
// RESULT_WORD is checked, else success (0xF0000000); 0xF0020000 when the
// request could not be sent, the reply not received whole, or a check failed.
uint32_t RunExchange(int s, Exchange& ex);

}  // namespace korx
