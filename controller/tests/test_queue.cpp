/*
 * Exercises the message queue layer on real System V queues, and the bounded text copy beside it.
 * Records go out through boxq and are read back raw, or odd lengths are put in raw and read
 * through boxq, so the sending and receiving sides are checked apart. Two further tests open
 * queues whose access rights are too wide, one belonging to this user and one to another. Each
 * queue test builds its TestRoot before it touches a queue.
 */
#include "boxqueue.h"
#include "boxtext.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_box::TestRoot;

// Writes a running byte pattern after the leading long, which is the message type and not part of
// the body. The last four bytes of the text are left at the zero set by memset. The type is set to
// 1 because msgsnd accepts only positive types.
template <typename R>
void fill(R* r, unsigned char seed) {
  std::memset(r, 0, sizeof *r);
  unsigned char* body = reinterpret_cast<unsigned char*>(r) + sizeof(long);
  for (size_t i = 0; i < boxq::text_len<R>() - 4; ++i) body[i] = static_cast<unsigned char>(seed + i);
  r->msgtype = 1;
}

// For every record: shorter, longer and much longer messages are each dropped
// with a line, and the reader goes on to the next good record.
template <typename R>
void check_wrong_lengths() {
  TestRoot root;
  auto q = boxq::open(41);
  ASSERT_GE(q.qid, 0);
  const size_t len = boxq::text_len<R>();
  std::vector<unsigned char> junk(4000, 0xAB);
  for (size_t bad : {size_t(0), size_t(1), len - 1, len + 1, size_t(1024), size_t(2000), size_t(4000)}) {
    // 1024 bytes is the largest size send_raw takes, so 2000 and 4000 must return -1 and are then
    // queued with msgsnd directly.
    ASSERT_EQ(boxq::send_raw(q.qid, 1, junk.data(), bad, false), bad > 1024 ? -1 : 0) << bad;
    if (bad > 1024) {
      // Our own sender refuses such sizes; another party could still send them.
      struct {
        long t;
        unsigned char d[4000];
      } raw;
      raw.t = 1;
      std::memset(raw.d, 0xAB, sizeof raw.d);
      ASSERT_EQ(msgsnd(q.qid, &raw, bad, 0), 0);
    }
  }
  R good;
  fill(&good, 7);
  ASSERT_EQ(boxq::send(q.qid, good), 0);

  testing::internal::CaptureStdout();
  R got;
  // Filled beforehand so that a recv which reported Got without storing the record would fail the
  // comparison below.
  std::memset(&got, 0x55, sizeof got);
  ASSERT_EQ(boxq::recv(q.qid, &got, false, "test"), boxq::RecvResult::Got);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::memcmp(reinterpret_cast<unsigned char*>(&got) + sizeof(long),
                        reinterpret_cast<unsigned char*>(&good) + sizeof(long), len - 4),
            0);
  EXPECT_EQ(got.msgtype, 1);
  size_t lines = 0;
  for (char c : log) lines += c == '\n';
  // One log line for each of the seven wrong lengths, all dropped within a single recv call.
  EXPECT_EQ(lines, 7u) << log;
  EXPECT_EQ(boxq::pending(q.qid), 0);
}

TEST(Queue, WrongLengthsAreDroppedAndReadingGoesOn) {
  check_wrong_lengths<MsgContentBuf>();
  check_wrong_lengths<mymsgbuf>();
  check_wrong_lengths<MsgPlayback>();
  check_wrong_lengths<MsgRmfpBuf>();
}

TEST(Queue, TextIsBodyAndFourZeroBytes) {
  TestRoot root;
  auto q = boxq::open(42);
  ASSERT_GE(q.qid, 0);
  mymsgbuf m;
  fill(&m, 1);
  ASSERT_EQ(boxq::send(q.qid, m), 0);
  struct {
    long t;
    unsigned char d[600];
  } raw;
  // The marker shows which bytes msgrcv left alone: 272 of body and 4 zeros make 276, so index 276
  // must still hold it.
  std::memset(raw.d, 0xEE, sizeof raw.d);
  ASSERT_EQ(msgrcv(q.qid, &raw, sizeof raw.d, 0, 0), ssize_t(MSG_STATE_LEN));
  EXPECT_EQ(raw.t, 1);
  EXPECT_EQ(std::memcmp(raw.d, reinterpret_cast<unsigned char*>(&m) + sizeof(long), 272), 0);
  for (int i = 272; i < 276; ++i) EXPECT_EQ(raw.d[i], 0) << i;
  EXPECT_EQ(raw.d[276], 0xEE);  // nothing written past the message

  EXPECT_EQ(boxq::recv(q.qid, &m, true), boxq::RecvResult::NoMessage);
}

TEST(Queue, WorldWritableQueueOfOursIsSetBack) {
  TestRoot root;
  int qid = msgget(box::queue_key(100), IPC_CREAT | 0666);
  ASSERT_GE(qid, 0);
  struct msqid_ds ds;
  ASSERT_EQ(msgctl(qid, IPC_STAT, &ds), 0);
  // msgget ignores the mode when the queue already exists, so the wide rights are set explicitly
  // before open() sees them.
  ds.msg_perm.mode = 0666;
  ASSERT_EQ(msgctl(qid, IPC_SET, &ds), 0);
  auto q = boxq::open(100);
  ASSERT_EQ(q.qid, qid);
  ASSERT_EQ(msgctl(qid, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_perm.mode & 0777, 0660u);
}

// A world-writable queue made by another user is refused, not used.
TEST(Queue, WorldWritableQueueOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to make a queue as another user";
  TestRoot root;
  key_t key = box::queue_key(20);
  msgctl(msgget(key, 0), IPC_RMID, nullptr);  // the root's own claim
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit so that it does not run the test program's exit handlers.
    // Code 2 means the user could not be changed, 3 that the queue could not be made.
    if (setuid(65534) != 0) _exit(2);
    _exit(msgget(key, IPC_CREAT | 0666) >= 0 ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  testing::internal::CaptureStdout();
  auto q = boxq::open(20);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(q.qid, -1);
  EXPECT_EQ(q.failed, boxq::OpenStep::Rights);
  EXPECT_NE(log.find("refused"), std::string::npos) << log;
  // System V queues outlive the process that made them, so the refused one has to be removed by
  // hand.
  msgctl(msgget(key, 0), IPC_RMID, nullptr);
}

TEST(Queue, CopyTextIsBoundedAndTerminated) {
  char field[8];
  // With no zero byte in the field, the terminator must come from copy_text: seven characters fit,
  // and the eighth byte ends the string.
  std::memset(field, 'x', sizeof field);
  boxtext::copy_text(field, "0123456789");
  EXPECT_STREQ(field, "0123456");
  boxtext::copy_text(field, nullptr);
  EXPECT_STREQ(field, "");
}

}  // namespace
