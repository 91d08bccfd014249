// Opening, sending and receiving on the box's message queues, with the size
// rule of boxmsg.h.
#pragma once

#include "boxmsg.h"

#include <sys/types.h>

namespace boxq {

enum class OpenStep { None, Key, Get, Rights };

struct OpenResult {
  int qid = -1;
  key_t key = -1;
  OpenStep failed = OpenStep::None;  // which step failed when qid is -1
};

// ftok(<root>/tmp, id) and msgget with IPC_CREAT and 0660. A queue that is
// writable by every user is set back to 0660 when this user owns it and
// refused (failed = Rights, with a line printed) when another user made it.
OpenResult open(int id);

// Text length of each record on a queue.
template <typename R> constexpr size_t text_len();
template <> constexpr size_t text_len<MsgContentBuf>() { return MSG_CONTENT_LEN; }
template <> constexpr size_t text_len<mymsgbuf>() { return MSG_STATE_LEN; }
template <> constexpr size_t text_len<MsgPlayback>() { return MSG_PLAYBACK_LEN; }
template <> constexpr size_t text_len<MsgRmfpBuf>() { return MSG_RMFP_LEN; }

// Raw forms: a type word and exactly `len` bytes of text.
int send_raw(int qid, long type, const void* text, size_t len, bool nowait);

enum class RecvResult { Got, NoMessage, Error };

// Receives the next message of any type. Messages whose length differs from
// `len` are dropped with a line and the next one is read; EINTR is retried.
// NoMessage only with nowait.
RecvResult recv_raw(int qid, long* type, void* text, size_t len, bool nowait, const char* what);

// Sends a record: type word 1 (or the record's own msgtype when it is not 0),
// body, 4 zero bytes. 0 on success, -1 on failure (errno set).
template <typename R>
int send(int qid, const R& rec, bool nowait = false) {
  constexpr size_t body = text_len<R>() - 4;
  unsigned char text[text_len<R>()] = {};
  __builtin_memcpy(text, reinterpret_cast<const unsigned char*>(&rec) + sizeof(long), body);
  long type = rec.msgtype != 0 ? rec.msgtype : 1;
  return send_raw(qid, type, text, sizeof text, nowait);
}

// Receives a record into *rec (fully overwritten on Got).
template <typename R>
RecvResult recv(int qid, R* rec, bool nowait = false, const char* what = nullptr) {
  constexpr size_t body = text_len<R>() - 4;
  unsigned char text[text_len<R>()];
  long type = 0;
  RecvResult r = recv_raw(qid, &type, text, sizeof text, nowait, what);
  if (r == RecvResult::Got) {
    __builtin_memset(rec, 0, sizeof(R));
    rec->msgtype = type;
    __builtin_memcpy(reinterpret_cast<unsigned char*>(rec) + sizeof(long), text, body);
  }
  return r;
}

// Number of messages waiting, or -1.
int pending(int qid);

// Removes the queue of `id` under the current root, if it exists (root
// teardown only: on the box no party removes a queue).
void remove(int id);

}  // namespace boxq
