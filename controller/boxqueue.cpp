/*
 * Wraps the System V queue calls. A small id becomes a key and then a queue id, which the caller
 * keeps and passes to the send, receive and count calls; nothing is stored here between calls.
 */
#include "boxqueue.h"

#include "boxroot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

namespace boxq {
namespace {

// Room for a message larger than any box record, so that an oversize
// message is received (and dropped) instead of staying stuck in the queue.
constexpr size_t kRecvRoom = 1024;

// msgsnd and msgrcv want the type word directly followed by the text, and their lengths count the
// text alone.
struct RawBuf {
  long mtype;
  unsigned char text[kRecvRoom];
};

}  // namespace

OpenResult open(int id) {
  OpenResult r;
  r.key = box::queue_key(id);
  if (r.key == -1) {
    r.failed = OpenStep::Key;
    return r;
  }
  int qid = msgget(r.key, IPC_CREAT | 0660);
  if (qid < 0) {
    r.failed = OpenStep::Get;
    return r;
  }
  struct msqid_ds ds;
  // msgget applies 0660 only to a queue it creates, so an existing one keeps its old mode and has
  // to be looked at here.
  if (msgctl(qid, IPC_STAT, &ds) == 0 && (ds.msg_perm.mode & 0002) != 0) {
    if (ds.msg_perm.uid == geteuid() || ds.msg_perm.cuid == geteuid()) {
      ds.msg_perm.mode = 0660;
      msgctl(qid, IPC_SET, &ds);
    } else {
      std::printf("queue %d is writable by every user and was made by user %u: refused\n", id,
                  unsigned(ds.msg_perm.cuid));
      // Set after the printf, which may itself change errno.
      errno = EACCES;
      r.failed = OpenStep::Rights;
      return r;
    }
  }
  r.qid = qid;
  return r;
}

int send_raw(int qid, long type, const void* text, size_t len, bool nowait) {
  if (len > kRecvRoom) {
    errno = EINVAL;
    return -1;
  }
  RawBuf buf;
  buf.mtype = type;
  std::memcpy(buf.text, text, len);
  for (;;) {
    if (msgsnd(qid, &buf, len, nowait ? IPC_NOWAIT : 0) == 0) return 0;
    if (errno == EINTR) continue;
    return -1;
  }
}

RecvResult recv_raw(int qid, long* type, void* text, size_t len, bool nowait, const char* what) {
  RawBuf buf;
  for (;;) {
    // Type 0 takes the oldest message of any type. MSG_NOERROR cuts an overlong message; without
    // it the call would fail with E2BIG and leave the message at the front.
    ssize_t n = msgrcv(qid, &buf, sizeof buf.text, 0, MSG_NOERROR | (nowait ? IPC_NOWAIT : 0));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (nowait && errno == ENOMSG) return RecvResult::NoMessage;
      return RecvResult::Error;
    }
    if (size_t(n) != len) {
      // A message that fills the whole room may have been cut: too long too.
      std::printf("%s: dropped a message of %zd%s bytes (expected %zu)\n", what != nullptr ? what : "queue", n,
                  size_t(n) == sizeof buf.text ? " or more" : "", len);
      // The wrong-sized message is already off the queue, so the loop moves on; with nowait it
      // ends in NoMessage once the queue is empty.
      continue;
    }
    *type = buf.mtype;
    std::memcpy(text, buf.text, len);
    return RecvResult::Got;
  }
}

int pending(int qid) {
  struct msqid_ds ds;
  if (msgctl(qid, IPC_STAT, &ds) != 0) return -1;
  return int(ds.msg_qnum);
}

void remove(int id) {
  key_t key = box::queue_key(id);
  if (key == -1) return;
  // Without IPC_CREAT a queue that does not exist is not made just to be removed.
  int qid = msgget(key, 0);
  if (qid >= 0) msgctl(qid, IPC_RMID, nullptr);
}

}  // namespace boxq
