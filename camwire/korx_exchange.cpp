/*
 * Runs one request and its reply over a socket as an Exchange describes them: stamp the header,
 * send, receive the fixed part, check it, then fetch any variable tail. A failed step returns
 * IPCAMX_ERR_CONNECTION through Lost, which also records whether the byte stream is out of step.
 * The sent and answered flags show how far the run got. A null log text silences its message.
 */
#include "korx_exchange.h"

#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "korx_socket.h"
#include "korx_wire.h"
#include "os_comm/debug_linux.h"

namespace korx {

namespace {

const char kTag[] = "MGMT_AGENT";

void LogErrno(const Exchange& ex, const char* text) {
  if (text != nullptr) _PrintString(kTag, ex.func, text, errno);
}

void LogSize(const Exchange& ex, const char* text, uint32_t size) {
  if (text != nullptr) _PrintString(kTag, ex.func, text, size);
}

uint32_t Lost(Exchange& ex, bool outOfStep) {
  ex.outOfStep = outOfStep;
  return IPCAMX_ERR_CONNECTION;
}

// The checks of the reply's head; false with its log line when one fails.
bool HeadIsGood(const Exchange& ex, const reply_header_stru& h) {
  if ((ex.checks & CHECK_SYNC) && h.sync != kSyncReply) {
    LogSize(ex, ex.badSync, h.sync);
    return false;
  }
  if ((ex.checks & CHECK_SYNC_EITHER) && h.sync != kSyncReply && h.sync != kSyncCommand) {
    LogSize(ex, ex.badSync, h.sync);
    return false;
  }
  if ((ex.checks & CHECK_CLIENT_ID) && h.c_id != ex.clientId) {
    LogSize(ex, ex.badClientId, h.c_id);
    return false;
  }
  if ((ex.checks & CHECK_REP_ID) && h.rep_id != ex.repId) {
    LogSize(ex, ex.badRepId, h.rep_id);
    return false;
  }
  return true;
}

// Receives what lies behind the head of a variable reply.
bool ReceiveTail(int s, Exchange& ex, ReplyTail& t, uint32_t size) {
  t.size = size;
  if (size < t.minSize) {
    LogSize(ex, t.tooSmall, size);
    return false;
  }
  if (size > t.maxSize) {
    LogSize(ex, t.tooLarge, size);
    return false;
  }
  // The announced size includes the head: with a replySize of 32 and a size of 100, 68 bytes are
  // still to come.
  const uint32_t rest = size > ex.replySize ? size - ex.replySize : 0;
  uint8_t* dest = t.room;
  if (t.allocate) {
    const size_t head = t.headInFront ? ex.replySize : 0;
    // Nothing to store counts as success, with data null and length 0.
    if (head + rest == 0) return true;
    size_t n = std::max<size_t>(head + rest, t.allocAtLeast);
    // Rounds up to a multiple of 8, so 13 becomes 16; calloc keeps the bytes behind the received
    // ones zero.
    n = (n + 7) & ~static_cast<size_t>(7);
    uint8_t* buf = static_cast<uint8_t*>(std::calloc(1, n));
    if (buf == nullptr) {
      LogSize(ex, t.tooLarge, size);
      return false;
    }
    if (head > 0) std::memcpy(buf, ex.reply, head);
    t.data = buf;
    dest = buf + head;
  } else if (rest > t.roomSize) {
    LogSize(ex, t.tooLarge, size);
    return false;
  }
  if (!_Rrecv(s, dest, static_cast<int>(rest), 0, 0)) {
    LogErrno(ex, t.recvFailed);
    // Without allocation data is still null here, so the caller's room is not freed. After success
    // the buffer stays in data and must be released with free.
    std::free(t.data);
    t.data = nullptr;
    return false;
  }
  t.length = static_cast<uint32_t>((t.headInFront ? ex.replySize : 0) + rest);
  return true;
}

}  // namespace

uint32_t RunExchange(int s, Exchange& ex) {
  ex.sent = false;
  ex.answered = false;
  ex.outOfStep = false;
  // Clearing data drops the pointer without freeing it, so a buffer from an earlier run must be
  // taken over first.
  if (ex.tail != nullptr) {
    ex.tail->size = 0;
    ex.tail->data = nullptr;
    ex.tail->length = 0;
  }
  if (ex.request != nullptr) {
    // With cmdId 0 the request goes out exactly as the caller filled it.
    if (ex.cmdId != 0) {
      const command_header_stru h = MakeHeader(ex.cmdId, ex.requestSize, ex.clientId);
      std::memcpy(ex.request, &h, sizeof(h));
    }
    if (!_Rsend(s, ex.request, static_cast<int>(ex.requestSize), 0)) {
      LogErrno(ex, ex.sendFailed);
      return Lost(ex, true);
    }
  }
  ex.sent = true;
  // A command without a reply is complete once sent.
  if (ex.replySize == 0) {
    ex.answered = true;
    return ERR_OK;
  }
  if (!_Rrecv(s, ex.reply, static_cast<int>(ex.replySize), 0, 0)) {
    LogErrno(ex, ex.recvFailed);
    return Lost(ex, true);
  }
  reply_header_stru h = {};
  // A reply shorter than the header leaves the remaining fields zero, and the checks then see
  // those zeros.
  std::memcpy(&h, ex.reply, std::min<size_t>(sizeof(h), ex.replySize));
  // A head that fails its checks was read whole; only the unread rest of a
  // variable reply puts the connection out of step.
  if (!HeadIsGood(ex, h)) return Lost(ex, ex.tail != nullptr);
  if (ex.tail != nullptr && !ReceiveTail(s, ex, *ex.tail, h.size)) return Lost(ex, true);
  ex.answered = true;
  // The exchange counts as answered whatever this word says; memcpy allows resultAt to be
  // unaligned.
  if (ex.checks & RESULT_WORD) {
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(ex.reply) + ex.resultAt, sizeof(word));
    return word;
  }
  return ERR_OK;
}

}  // namespace korx
