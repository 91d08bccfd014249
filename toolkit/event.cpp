// Key-event input. The relay thread takes the controller's key messages
// from queue 40 and writes each as a short text into the FIFO /tmp/event;
// the reader thread parses the texts into events and appends them to the
// ring; the screen loop takes them from the ring.
//
// FIFO texts, one event each, decimal numbers:
//   key    "1\n<code>\n"
//   touch  "2\n44 <x> <y>" (the relay ends it with a newline too)
//   stop   "0\n0\n"
// The reader keeps the FIFO open for reading and writing, so it never sees
// an end of file between writers, and takes every text in what it reads:
// a second text written before the first was read is an event of its own.
//
// Key codes are what a user types (passwords among them): they are printed
// only at the debug level (BOX_DEBUG).
#include "sp_event.h"

#include "pk_private.h"

#include "boxlog.h"
#include "boxqueue.h"
#include "boxroot.h"
#include "boxthread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

mymsgbuf RecvMsgBuffer;

namespace {

constexpr const char* kStopText = "0\n0\n";
constexpr size_t kMaxLine = 80;
// An event text without its final line end (the touch text of an outside
// writer) counts as whole once the FIFO has been quiet this long.
constexpr int kQuietMs = 20;

// ---- the ring ----
sp_event g_ring[SP_EVENT_RING];
std::atomic<int> g_front{0};  // next to take; written by the taker only
std::atomic<int> g_rear{0};   // next free slot; written by the putter only
std::mutex g_put_lock;        // the reader is the one putter; this keeps any other one out of its way

// ---- the threads ----
std::atomic<bool> event_running{false};       // the reader's run flag
std::atomic<bool> event_task_running{false};  // the relay's run flag
std::atomic<bool> g_reader_alive{false};
std::atomic<bool> g_relay_alive{false};
// Joinable threads, each with a flag that says a handle waits to be joined.
struct JoinableThread {
  pthread_t handle{};
  bool started = false;
  // Starts `body`; false (with a line) when it cannot be started.
  bool start(const char* name, void (*body)()) {
    int r = boxthread::start(&handle, {name, 0, /*detached=*/false}, [body] { body(); });
    if (r != 0) {
      std::fprintf(stderr, "panelkit: the thread %s cannot be started (%s)\n", name, std::strerror(r));
      return false;
    }
    started = true;
    return true;
  }
  void join() {
    if (!started) return;
    pthread_join(handle, nullptr);
    started = false;
  }
};
JoinableThread event_thread;
JoinableThread g_relay_thread;
int qid_ir_recv = -1;
key_t msgkey_ir_recv = -1;

std::string fifo_path() { return box::path("/tmp/event"); }

void real_sleep_ms(int ms) {
  // Waits for another thread of this process, not for time on the box's
  // clock: a test clock must not move it.
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool is_fifo(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Removes an old FIFO and makes a new one, 0600, whatever the umask.
// Anything at the path that is not a FIFO is refused and left alone.
bool make_fifo(const std::string& p) {
  struct stat st;
  if (lstat(p.c_str(), &st) == 0) {
    if (!S_ISFIFO(st.st_mode)) {
      std::fprintf(stderr, "%s is not a FIFO: refused\n", p.c_str());
      return false;
    }
    unlink(p.c_str());
  }
  if (mkfifo(p.c_str(), 0600) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "Can not make the FIFO %s: %s\n", p.c_str(), std::strerror(errno));
    return false;
  }
  int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || !is_fifo(fd)) {
    if (fd >= 0) close(fd);
    std::fprintf(stderr, "%s is not a FIFO: refused\n", p.c_str());
    return false;
  }
  fchmod(fd, 0600);
  close(fd);
  return true;
}

bool parse_ints(const std::string& line, long* out, int count) {
  const char* p = line.c_str();
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
    out[i] = v;
    p = end;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  return *p == '\0';
}

// Turns FIFO lines into events. Lines come in pairs: the event type, then
// its data.
class TextParser {
 public:
  // Takes bytes read from the FIFO; complete lines are handled at once.
  void feed(const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      char ch = data[i];
      if (ch == '\n') {
        end_line();
      } else if (partial_.size() < kMaxLine) {
        partial_.push_back(ch);
      } else {
        too_long_ = true;
      }
    }
  }
  // The FIFO went quiet: a line without its line end is taken as whole, and
  // a type line still without its data is dropped, so that one broken text
  // does not put every later text out of step.
  void flush() {
    if (!partial_.empty() || too_long_) end_line();
    if (have_type_) {
      have_type_ = false;
      std::fprintf(stderr, "event_task: an incomplete text was dropped\n");
    }
  }
  bool has_partial() const { return !partial_.empty() || too_long_ || have_type_; }
  bool saw_stop() const { return saw_stop_; }
  void clear_stop() { saw_stop_ = false; }

 private:
  void end_line() {
    std::string line;
    line.swap(partial_);
    bool too_long = too_long_;
    too_long_ = false;
    // Every two lines are one text: the type, then its data.
    if (!have_type_) {
      type_line_ = line;
      type_too_long_ = too_long;
      have_type_ = true;
      return;
    }
    have_type_ = false;
    if (too_long || type_too_long_) {
      std::fprintf(stderr, "event_task: a text with an over-long line was dropped\n");
      return;
    }
    long t;
    if (!parse_ints(type_line_, &t, 1) || (t != STOP_EVENT && t != KEY_EVENT && t != TOUCH_EVENT)) {
      std::fprintf(stderr, "event_task: a text of no known event type was dropped\n");
      return;
    }
    sp_event ev{};
    ev.type = int32_t(t);
    if (ev.type == TOUCH_EVENT) {
      long v[3];
      if (!parse_ints(line, v, 3)) {
        std::fprintf(stderr, "event_task: a malformed touch text was dropped\n");
        return;
      }
      ev.code = int32_t(v[0]);
      x_ = int32_t(v[1]);
      y_ = int32_t(v[2]);
    } else {
      long code;
      if (!parse_ints(line, &code, 1)) {
        std::fprintf(stderr, "event_task: a malformed event text was dropped\n");
        return;
      }
      if (code < 0 || code >= SP_KEY_COUNT) {
        std::fprintf(stderr, "event_task: a key code outside 0-255 was dropped\n");
        return;
      }
      ev.code = int32_t(code);
    }
    // x and y keep the last touch's values, as the box's reader always had.
    ev.x = x_;
    ev.y = y_;
    if (boxlog::debug_enabled()) std::fprintf(stderr, "event_task: %d %d %d %d\n", ev.type, ev.code, ev.x, ev.y);
    sp_event_put(&ev);
    if (ev.type == STOP_EVENT) saw_stop_ = true;
  }

  std::string partial_;
  bool too_long_ = false;
  bool have_type_ = false;
  std::string type_line_;
  bool type_too_long_ = false;
  int32_t x_ = 0, y_ = 0;
  bool saw_stop_ = false;
};

// The reader thread (event_task).
void event_task() {
  const std::string p = fifo_path();
  TextParser parser;
  while (event_running) {
    // Read and write: the reader itself keeps a writer on the FIFO, so a
    // writer's open never waits and nothing is lost between two writers.
    int fd = open(p.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && !is_fifo(fd)) {
      close(fd);
      fd = -1;
    }
    if (fd < 0) {
      std::fprintf(stderr, "Can not open pipe %s!\n", p.c_str());
      real_sleep_ms(100);
      continue;
    }
    for (;;) {
      struct pollfd pfd = {fd, POLLIN, 0};
      int r = poll(&pfd, 1, parser.has_partial() ? kQuietMs : -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (r == 0) {
        parser.flush();
      } else {
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
          if (errno == EINTR || errno == EAGAIN) continue;
          break;
        }
        parser.feed(buf, size_t(n));
      }
      // The stop text that ends the input wakes the reader after its run
      // flag was cleared.
      if (parser.saw_stop()) {
        parser.clear_stop();
        if (!event_running) break;
      }
    }
    close(fd);
  }
  g_reader_alive = false;
}

// The relay thread (spEvent_task_em862x).
void relay_task() {
  char text[64];
  for (;;) {
    mymsgbuf m;
    boxq::RecvResult r = boxq::recv(qid_ir_recv, &m, false, "panelkit key queue");
    if (r != boxq::RecvResult::Got) {
      std::perror("msgrcv error from parser on panelkit!");
      event_task_running = false;
      send_pipe_event(kStopText);
      break;
    }
    RecvMsgBuffer = m;
    if (m.cmdtype == 1) {
      if (m.KeyVal > 255) {
        std::printf("panelkit: a key code outside 0-255 was dropped\n");
      } else {
        if (boxlog::debug_enabled()) std::fprintf(stderr, "map key %d\n", int(m.KeyVal));
        std::snprintf(text, sizeof text, "%d\n%d\n", KEY_EVENT, int(m.KeyVal));
        send_pipe_event(text);
      }
    } else if (m.cmdtype == 2) {
      int32_t tx = int32_t(m.vp1), ty = int32_t(m.vp2);
      if (boxlog::debug_enabled()) std::fprintf(stderr, "x:%d,y:%d\n", tx, ty);
      std::snprintf(text, sizeof text, "%d\n%d %d %d\n", TOUCH_EVENT, SP_TOUCH_CODE, tx, ty);
      send_pipe_event(text);
    }
    if (boxlog::debug_enabled()) std::fprintf(stderr, "map key %d\n", int(m.KeyVal));
    if (!event_task_running) {
      send_pipe_event(kStopText);
      break;
    }
  }
  g_relay_alive = false;
}

}  // namespace

int sp_event_put(const sp_event* ev) {
  std::lock_guard<std::mutex> l(g_put_lock);
  int rear = g_rear.load(std::memory_order_relaxed);
  int next = (rear + 1) % SP_EVENT_RING;
  if (next == g_front.load(std::memory_order_acquire)) {
    std::fprintf(stderr, "Event queue is full!\n");
    return -1;
  }
  g_ring[rear] = *ev;
  g_rear.store(next, std::memory_order_release);
  return 0;
}

int sp_event_get(sp_event* ev) {
  int front = g_front.load(std::memory_order_relaxed);
  if (front == g_rear.load(std::memory_order_acquire)) return -2;
  *ev = g_ring[front];
  g_front.store((front + 1) % SP_EVENT_RING, std::memory_order_release);
  return 0;
}

void send_pipe_event(const char* text) {
  const std::string p = fifo_path();
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int fd = open(p.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      if (!is_fifo(fd)) {
        close(fd);
        std::fprintf(stderr, "%s is not a FIFO: refused\n", p.c_str());
        return;
      }
      int fl = fcntl(fd, F_GETFL);
      if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
      size_t len = std::strlen(text), done = 0;
      while (done < len) {
        ssize_t n = write(fd, text + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
      }
      close(fd);
      return;
    }
    // No reader has the FIFO open: wait while one is about to (it keeps the
    // FIFO open while it runs), give up when there is none.
    if (errno != ENXIO || !g_reader_alive) return;
    if (std::chrono::steady_clock::now() >= give_up) {
      std::fprintf(stderr, "panelkit: no reader on %s, an event was dropped\n", p.c_str());
      return;
    }
    real_sleep_ms(1);
  }
}

int spEvent_Init_em862x() {
  if (g_relay_alive) return 0;
  boxq::OpenResult q = boxq::open(40);
  if (q.qid < 0) {
    if (q.failed == boxq::OpenStep::Key) std::perror("ftok ,msg queue key msgkey_ir_send error!");
    else std::perror("msgget qid_ir_send error on fun_SendReport!");
    return -1;
  }
  qid_ir_recv = q.qid;
  msgkey_ir_recv = q.key;
  g_relay_thread.join();
  event_task_running = true;
  g_relay_alive = true;
  if (!g_relay_thread.start("spEvent_task", relay_task)) {
    g_relay_alive = false;
    event_task_running = false;
    return -1;
  }
  return 0;
}

int spEvent_Close_em862x() {
  event_task_running = false;
  if (!g_relay_thread.started) return 0;
  if (g_relay_alive) {
    // The relay waits on the key queue: a message that carries no key wakes
    // it, so closing does not wait for the next key press.
    mymsgbuf wake{};
    wake.msgtype = 1;
    if (boxq::send(qid_ir_recv, wake, true) != 0) std::perror("panelkit: cannot wake the key relay");
  }
  g_relay_thread.join();
  return 0;
}

int sp_event_init() {
  if (g_reader_alive || g_relay_alive) {
    std::fprintf(stderr, "panelkit: the event input is already running\n");
    return -1;
  }
  if (!make_fifo(fifo_path())) return -1;
  event_thread.join();
  event_running = true;
  g_reader_alive = true;
  if (!event_thread.start("event_task", event_task)) {
    g_reader_alive = false;
    event_running = false;
    return -1;
  }
  if (spEvent_Init_em862x() != 0) {
    sp_event_close();
    return -1;
  }
  return 0;
}

int sp_event_close() {
  event_running = false;
  bool relay_was_running = g_relay_alive;
  spEvent_Close_em862x();
  // The relay writes the stop text on its way out; when it had already
  // ended, the stop text comes from here.
  bool stop_written = relay_was_running;
  auto last = std::chrono::steady_clock::now();
  while (g_reader_alive) {
    if (!stop_written || std::chrono::steady_clock::now() - last > std::chrono::seconds(1)) {
      send_pipe_event(kStopText);
      stop_written = true;
      last = std::chrono::steady_clock::now();
    }
    real_sleep_ms(1);
  }
  event_thread.join();
  return 0;
}
