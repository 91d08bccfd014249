// test_rmfp, the media player's stand-in: what it does is described in
// test_rmfp.h.
#include "test_rmfp.h"

#include "boxclock.h"
#include "boxlog.h"
#include "boxqueue.h"
#include "boxroot.h"
#include "boxtext.h"
#include "boxthread.h"
#include "journal.h"
#include "settingslines.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using rmfp_standin::file_words;
using rmfp_standin::media_seconds;

// With port 0 this is a file whose length comes from media_seconds, and value plays no part; with
// another port it is a camera and value is its time in seconds.
struct Entry {
  std::string path;  // box path
  int value = 0;
  int port = 0;
};

struct Package {
  std::vector<std::string> words;
  std::vector<Entry> files;
  int start_value = 0;
};

// Set by main before the threads start and not changed afterwards, so the threads read them
// without a lock.
int g_cmd_q = -1, g_key_q = -1, g_report_q = -1;
std::atomic<bool> g_quitting{false};
std::mutex g_finish_lock;

// Guards g_pkg and g_pkg_serial, which the command loop writes and the player thread reads.
std::mutex g_pkg_lock;
std::condition_variable g_pkg_cv;
Package g_pkg;
unsigned g_pkg_serial = 0;  // a new START makes the player take the new package

int g_fifo = -1;  // <root>/dev/123, opened for the first camera entry

std::string marker() { return box::path("/tmp/rmfp.record"); }

timeb32 stamp(double t) {
  timeb32 tb = {};
  double whole = std::floor(t);
  tb.time = int32_t(whole);
  tb.millitm = uint16_t(std::lround((t - whole) * 1000.0) % 1000);
  time_t tt = time_t(whole);
  struct tm lt = {};
  localtime_r(&tt, &lt);
  // Minutes west of UTC: a zone 3600 seconds east gives -60.
  tb.timezone = int16_t(-lt.tm_gmtoff / 60);
  tb.dstflag = int16_t(lt.tm_isdst > 0 ? 1 : 0);
  return tb;
}

void report(int32_t kind, const std::string& text, const timeb32* t_start = nullptr, const timeb32* t_end = nullptr,
            bool nowait = false) {
  MsgRmfpBuf r;
  // Fields that a kind of report does not set, such as the times, go out as zero.
  std::memset(&r, 0, sizeof r);
  r.msgtype = 1;
  r.kind = kind;
  boxtext::copy_text(r.text, text.c_str());
  if (t_start != nullptr) r.u.report.t_start = *t_start;
  if (t_end != nullptr) r.u.report.t_end = *t_end;
  if (boxq::send(g_report_q, r, nowait) != 0) journal::record("test_rmfp:report-lost", {std::to_string(kind), text});
}

// Called from the key, signal and command threads. The lock is held until the process ends, so a
// second caller blocks and the exit is reported and journaled once.
[[noreturn]] void finish(const char* reason) {
  std::lock_guard<std::mutex> l(g_finish_lock);
  g_quitting = true;
  // Sent without waiting, since a full report queue must not hold up the exit.
  report(RMFP_EXIT, "", nullptr, nullptr, /*nowait=*/true);
  journal::record("test_rmfp:exit", {reason});
  unlink(marker().c_str());
  std::printf("test_rmfp: exit (%s)\n", reason);
  // _exit does not flush stdio. It also skips the static destructors, which would run while other
  // threads still use those objects.
  std::fflush(stdout);
  _exit(0);
}

const char* kind_name(int32_t k) {
  switch (k) {
    case RMFP_CMD_START: return "START";
    case RMFP_CMD_ARG: return "ARG";
    case RMFP_CMD_FILE: return "FILE";
    case RMFP_CMD_FAIL: return "FAIL";
    default: return nullptr;
  }
}

// ------------------------------------------------------------- playing --
bool stopped(unsigned serial) {
  // A changed serial means a later START has arrived, and what plays now has to give way to it.
  if (g_quitting.load()) return true;
  std::lock_guard<std::mutex> l(g_pkg_lock);
  return g_pkg_serial != serial;
}

bool storage_there() {
  struct stat st;
  return stat(box::path("/opt").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Best effort: a failed socket or send is not reported, and the entry plays on.
void send_stream(int port, int code) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto d = rmfp_standin::stream_datagram(code);
  sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(s);
}

// Where the bytes read from the camera pipe are kept, when the stand-ins'
// settings (/etc/standin.conf) name a file with CAMERA_KEEP=<box path>;
// -1 when they do not.
int keep_fd() {
  // Evaluated once, when the first bytes arrive, so a later change of the setting has no effect. A
  // file that cannot be opened gives -1 as well.
  static int fd = [] {
    std::vector<settings::Entry> e;
    std::string v;
    if (!settings::read_file(box::path("/etc/standin.conf"), &e) || !settings::find(e, "CAMERA_KEEP", &v) ||
        v.empty())
      return -1;
    return open(box::path(v).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }();
  return fd;
}

// Goes on after a short write. An error drops the rest of the block, though drain_fifo has already
// counted it.
void keep(const char* p, ssize_t n) {
  int fd = keep_fd();
  while (fd >= 0 && n > 0) {
    ssize_t w = write(fd, p, size_t(n));
    if (w <= 0) return;
    p += w;
    n -= w;
  }
}

// Drains the camera pipe for up to `ms` of real time; the bytes read.
long long drain_fifo(int ms) {
  // Sleeping keeps the caller's loop at its pace when the pipe could not be opened.
  if (g_fifo < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
  }
  long long got = 0;
  struct pollfd p = {g_fifo, POLLIN, 0};
  int r = poll(&p, 1, ms);
  if (r > 0 && (p.revents & POLLIN) != 0) {
    char buf[65536];
    // The pipe is non-blocking, so this takes what is waiting and ends when read returns 0 or -1.
    for (;;) {
      ssize_t n = read(g_fifo, buf, sizeof buf);
      if (n > 0) {
        got += n;
        keep(buf, n);
        continue;
      }
      break;
    }
  } else if (r > 0) {
    // No writer (yet, or any more): the pipe reads as ended; wait a little.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  return got;
}

// In a pass over the list, Missing moves on to the next entry, StorageLost ends playing with a
// report, and Stopped ends it silently because a quit or a newer START has taken over.
enum class Played { Ok, Missing, StorageLost, Stopped };

Played play_one(const Entry& e, unsigned serial) {
  std::string host = box::path(e.path);
  double seconds;
  if (e.port != 0) {
    seconds = e.value > 0 ? e.value : 1;
  } else {
    seconds = media_seconds(host);
    if (seconds < 0) {
      // An unreadable file means lost storage only when /opt is gone too; otherwise it is an error
      // of this file alone, which then gets no RMFP_NEXT.
      if (!storage_there()) return Played::StorageLost;
      report(RMFP_ERROR, "cannot open " + e.path);
      return Played::Missing;
    }
  }
  double t0 = boxclock::now_precise();
  timeb32 start = stamp(t0);
  report(RMFP_NEXT, e.path);
  long long bytes = 0;
  if (e.port != 0) {
    // Opened before the start datagram goes out, so that a reader exists when data begins to come.
    // It stays open for later entries, and a failed open is tried again at the next one.
    if (g_fifo < 0) g_fifo = open(box::path("/dev/123").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    send_stream(e.port, 0);
  }
  double until = t0 + seconds;
  for (;;) {
    if (stopped(serial)) return Played::Stopped;
    // Tested on every turn, so a file that vanishes midway counts as lost storage even while /opt
    // is there.
    if (e.port == 0 && access(host.c_str(), R_OK) != 0) return Played::StorageLost;
    double now = boxclock::now_precise();
    if (now >= until) break;
    double left_box = until - now;
    if (e.port != 0) {
      // Real time for the pipe; the box clock decides when the entry ends.
      bytes += drain_fifo(20);
    } else {
      // Short sleeps let a stop or a vanished file be noticed soon: 0.25 s left is slept as about
      // 100, 100 and 50 ms. Rounding up turns 0.0004 s into 1 ms rather than a busy loop on 0.
      boxclock::sleep_ms(long(std::ceil(std::min(left_box, 0.1) * 1000.0)));
    }
  }
  if (e.port != 0) {
    // Collects, without waiting, what came in since the last turn, so that the journaled count
    // includes it.
    bytes += drain_fifo(0);
    send_stream(e.port, 1);
    journal::record("test_rmfp:stream", {std::to_string(e.port), std::to_string(bytes)});
  }
  timeb32 end = stamp(boxclock::now_precise());
  report(RMFP_CT_FINISH, e.path);
  report(RMFP_PLAY_END, e.path, &start, &end);
  return Played::Ok;
}

void play(const Package& pkg, unsigned serial) {
  std::vector<Entry> first;
  for (const std::string& w : file_words(pkg.words)) {
    if (access(box::path(w).c_str(), R_OK) == 0) first.push_back(Entry{w, 0, 0});
    else journal::record("test_rmfp:skip", {w});
  }
  auto lost = [&]() {
    report(RMFP_STORAGE_NOT_AVAILABLE, "");
    journal::record("test_rmfp:storage-lost", {});
  };
  for (const Entry& e : first) {
    Played p = play_one(e, serial);
    if (p == Played::Stopped) return;
    if (p == Played::StorageLost) return lost();
  }
  // A package of file words alone ends here, after playing them once.
  if (pkg.files.empty()) return;
  for (;;) {
    int played = 0;
    for (const Entry& e : pkg.files) {
      Played p = play_one(e, serial);
      if (p == Played::Stopped) return;
      if (p == Played::StorageLost) return lost();
      if (p == Played::Ok) ++played;
    }
    // Without this a list of unplayable files would loop without a pause, sending an error for
    // each one.
    if (played == 0) {
      journal::record("test_rmfp:nothing-playable", {});
      return;
    }
  }
}

void player_thread() {
  // Equals the initial g_pkg_serial, so the thread sleeps until the first START.
  unsigned seen = 0;
  for (;;) {
    Package pkg;
    unsigned serial;
    {
      std::unique_lock<std::mutex> l(g_pkg_lock);
      g_pkg_cv.wait(l, [&] { return g_pkg_serial != seen; });
      // If several STARTs came while the last package was ending, only the newest is seen here.
      // The copy lets the command loop replace g_pkg while play runs without the lock.
      seen = serial = g_pkg_serial;
      pkg = g_pkg;
    }
    journal::record("test_rmfp:play", {std::to_string(pkg.words.size()), std::to_string(pkg.files.size()),
                                       std::to_string(pkg.start_value)});
    play(pkg, serial);
  }
}

// ----------------------------------------------------------------- keys --
void key_thread() {
  for (;;) {
    mymsgbuf k;
    // A failed receive ends only this thread; playing goes on and a signal can still quit.
    if (boxq::recv(g_key_q, &k, false, "player key") != boxq::RecvResult::Got) return;
    // finish does not return, so the tests below see only the other keys.
    if (k.KeyVal == RMFP_KEY_QUIT) finish("key");
    if (k.KeyVal == 'E') {
      std::string t = boxtext::field_text(k.vp3);
      report(RMFP_ERROR, t.empty() ? "error requested" : t);
    } else if (k.KeyVal == 'S') {
      report(RMFP_STORAGE_NOT_AVAILABLE, "");
      journal::record("test_rmfp:storage-lost", {});
    } else {
      journal::record("test_rmfp:key", {std::to_string(k.KeyVal)});
    }
  }
}

void signal_thread(sigset_t set) {
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) == 0) finish("signal");
  }
}

}  // namespace

int main(int argc, char** argv) {
  boxlog::init();
  if (!box::under_root()) {
    std::fprintf(stderr, "test_rmfp: the stand-in runs only under a box root (BOX_ROOT)\n");
    return 1;
  }
  journal::record("test_rmfp", std::vector<std::string>(argv + 1, argv + argc));

  // RMFP_IGNORES_SIGUSR1=1 in <root>/etc/standin.conf stands for a player
  // that has hung: it no longer quits on SIGUSR1 (killall's SIGTERM still
  // ends it).
  std::vector<settings::Entry> conf;
  std::string ignores;
  bool ignore_usr1 = settings::read_file(box::path("/etc/standin.conf"), &conf) &&
                     settings::find(conf, "RMFP_IGNORES_SIGUSR1", &ignores) && ignores == "1";
  if (ignore_usr1) signal(SIGUSR1, SIG_IGN);

  sigset_t set;
  sigemptyset(&set);
  if (!ignore_usr1) sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // Must come before the threads start, as they inherit this mask. sigwait in signal_thread needs
  // the signals blocked in every thread; otherwise their default action could end the process
  // without a report.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  g_cmd_q = boxq::open(QUEUE_RMFP_CMD).qid;
  g_key_q = boxq::open(QUEUE_RMFP_KEY).qid;
  g_report_q = boxq::open(QUEUE_RMFP_REPORT).qid;
  if (g_cmd_q < 0 || g_key_q < 0 || g_report_q < 0) {
    std::fprintf(stderr, "test_rmfp: cannot open the player queues\n");
    return 1;
  }
  // Made only once the queues are open, so a start that fails there creates no marker.
  int fd = open(marker().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);

  if (boxthread::start(nullptr, {"rmfp_signals", 0, true}, [set] { signal_thread(set); }) != 0 ||
      boxthread::start(nullptr, {"rmfp_keys", 0, true}, key_thread) != 0 ||
      boxthread::start(nullptr, {"rmfp_player", 0, true}, player_thread) != 0) {
    std::fprintf(stderr, "test_rmfp: cannot start its threads\n");
    return 1;
  }

  // Gathers ARG and FILE messages until a START. Only this thread touches it, so it needs no lock.
  Package pending;
  for (;;) {
    MsgRmfpBuf m;
    // Without its command queue the player cannot be told anything more, so it ends as for a quit.
    if (boxq::recv(g_cmd_q, &m, false, "player command") != boxq::RecvResult::Got) finish("queue");
    std::string text = boxtext::field_text(m.text);
    const char* k = kind_name(m.kind);
    journal::record("test_rmfp:cmd", {k != nullptr ? k : std::to_string(m.kind), text, std::to_string(m.value),
                                      std::to_string(m.u.cmd.port)});
    switch (m.kind) {
      case RMFP_CMD_ARG:
        pending.words.push_back(text);
        break;
      case RMFP_CMD_FILE:
        pending.files.push_back(Entry{text, m.value, m.u.cmd.port});
        break;
      case RMFP_CMD_START: {
        pending.start_value = m.value;
        std::lock_guard<std::mutex> l(g_pkg_lock);
        g_pkg = pending;
        // Raised under the lock together with g_pkg, so the player cannot see the new serial with
        // the old package.
        ++g_pkg_serial;
        // Nothing carries over to the next package. A START with no ARG or FILE before it
        // therefore stops what plays and plays nothing itself.
        pending = Package();
        g_pkg_cv.notify_all();
        break;
      }
      case RMFP_CMD_FAIL:
        finish("fail");
      default:
        break;
    }
  }
}
