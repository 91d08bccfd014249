#include "launcher.h"

#include "atomicfile.h"
#include "boxroot.h"
#include "boxtext.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace launcher {
namespace {

bool is_executable(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// The environment for a child: ours, with the root named explicitly and the
// root's bin first on PATH.
std::vector<std::string> child_env() {
  std::vector<std::string> env;
  std::string root = box::root();
  bool under = root != "/";
  std::string path_value;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string kv(*e);
    if (under && kv.rfind("BOX_ROOT=", 0) == 0) continue;
    if (kv.rfind("PATH=", 0) == 0) {
      path_value = kv.substr(5);
      if (under) continue;
    }
    env.push_back(kv);
  }
  if (under) {
    env.push_back("BOX_ROOT=" + root);
    std::string p = "PATH=" + box::bin_dir();
    if (!path_value.empty()) p += ":" + path_value;
    env.push_back(p);
  }
  return env;
}

struct CArgs {
  std::vector<std::string> store;
  std::vector<char*> ptrs;
  explicit CArgs(std::vector<std::string> v) : store(std::move(v)) {
    for (auto& s : store) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  char** get() { return ptrs.data(); }
};

void close_from(int first, int keep) {
  // close_range exists from Linux 5.9; older kernels keep the descriptors,
  // which are opened close-on-exec by the box's programs anyway.
  if (keep >= first) {
    if (keep > first) syscall(SYS_close_range, first, keep - 1, 0);
    syscall(SYS_close_range, keep + 1, ~0U, 0);
  } else {
    syscall(SYS_close_range, first, ~0U, 0);
  }
}

// Runs in the forked child: only async-signal-safe calls.
[[noreturn]] void exec_child(const char* file, char** argv, char** envp, int stdin_fd, int stdout_fd,
                             int errpipe) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
  if (stdin_fd >= 0) {
    dup2(stdin_fd, 0);
    close(stdin_fd);
  }
  if (stdout_fd >= 0) {
    dup2(stdout_fd, 1);
    close(stdout_fd);
  }
  close_from(3, errpipe);
  execve(file, argv, envp);
  int err = errno;
  if (errpipe >= 0) {
    ssize_t ignored = ::write(errpipe, &err, sizeof err);
    (void)ignored;
  }
  _exit(127);
}

int wait_status(pid_t pid) {
  int st = 0;
  for (;;) {
    pid_t r = waitpid(pid, &st, 0);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    return 127;  // reaped elsewhere (SIGCHLD ignored): nothing to report
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return 127;
}

int run_file(const std::string& file, const std::vector<std::string>& argv, std::string* out) {
  if (file.empty()) return 127;
  CArgs a(argv);
  CArgs e(child_env());
  int outpipe[2] = {-1, -1};
  if (out != nullptr && pipe2(outpipe, O_CLOEXEC) != 0) return 127;
  pid_t pid = fork();
  if (pid < 0) {
    if (out != nullptr) {
      close(outpipe[0]);
      close(outpipe[1]);
    }
    return 127;
  }
  if (pid == 0) exec_child(file.c_str(), a.get(), e.get(), -1, out != nullptr ? outpipe[1] : -1, -1);
  if (out != nullptr) {
    close(outpipe[1]);
    out->clear();
    char buf[4096];
    for (;;) {
      ssize_t n = read(outpipe[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out->append(buf, size_t(n));
    }
    close(outpipe[0]);
  }
  return wait_status(pid);
}


// Whether a process belongs to the root `root`: its start-up environment
// names the same root. On the box (root "/") every process without another
// root belongs to it.
bool of_root(pid_t pid, const std::string& root) {
  std::string env;
  bool readable = atomicfile::read("/proc/" + std::to_string(pid) + "/environ", &env, 1 << 20);
  if (!readable) return root == "/";
  std::string found;
  bool has = false;
  size_t pos = 0;
  while (pos < env.size()) {
    size_t end = env.find('\0', pos);
    if (end == std::string::npos) end = env.size();
    if (env.compare(pos, 9, "BOX_ROOT=") == 0) {
      found = env.substr(pos + 9, end - pos - 9);
      has = true;
    }
    pos = end + 1;
  }
  if (root == "/") return !has || found.empty() || found == "/";
  return has && found == root;
}

template <typename F>
void each_process(F&& f) {
  DIR* d = opendir("/proc");
  if (d == nullptr) return;
  while (dirent* de = readdir(d)) {
    std::optional<long long> v = boxtext::whole_number(de->d_name);
    if (!v || *v <= 0) continue;
    f(pid_t(*v));
  }
  closedir(d);
}

bool name_matches(pid_t pid, const std::string& name) {
  std::string n = process_name(pid);
  if (n.empty()) return false;  // kernel threads and zombies
  if (n == name) return true;
  char buf[PATH_MAX];
  ssize_t len = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
  if (len <= 0) return false;
  buf[len] = '\0';
  std::string exe(buf);
  const std::string deleted = " (deleted)";
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.resize(exe.size() - deleted.size());
  return boxtext::base_name(exe) == name;
}

// The programs this process started, by pid and name. A child that does not
// fork itself is tested for liveness through its record: the pid still runs
// under the same name. A child that forks (udhcpc) and a program started by
// another process are found by name.
struct Child {
  pid_t pid;
  std::string name;
  std::string root;  // the root it was started under
};
std::mutex g_children_lock;
std::vector<Child> g_children;

void remember_child(pid_t pid, const std::string& name) {
  std::lock_guard<std::mutex> l(g_children_lock);
  g_children.push_back({pid, name, box::root()});
}

bool child_runs(const Child& c) { return kill(c.pid, 0) == 0 && process_name(c.pid) == c.name; }

// True when a child started here under `name` in the current root still
// runs; records of ended children go.
bool live_child(const std::string& name) {
  const std::string root = box::root();
  std::lock_guard<std::mutex> l(g_children_lock);
  bool live = false;
  for (auto it = g_children.begin(); it != g_children.end();) {
    if (!child_runs(*it)) {
      it = g_children.erase(it);
      continue;
    }
    if (it->name == name && it->root == root) live = true;
    ++it;
  }
  return live;
}

}  // namespace

std::string process_name(pid_t pid) {
  std::string cmd;
  if (!atomicfile::read("/proc/" + std::to_string(pid) + "/cmdline", &cmd, 4096)) return std::string();
  size_t nul = cmd.find('\0');
  if (nul != std::string::npos) cmd.resize(nul);
  return boxtext::base_name(cmd);
}

std::string resolve(const std::string& name) {
  if (name.empty()) return std::string();
  if (box::under_root()) {
    std::string p = box::bin_dir() + "/" + boxtext::base_name(name);
    return is_executable(p) ? p : std::string();
  }
  if (name.find('/') != std::string::npos) return is_executable(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/bin:/usr/bin:/sbin:/usr/sbin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(pos, end - pos);
    if (dir.empty()) dir = ".";
    std::string p = dir + "/" + name;
    if (is_executable(p)) return p;
    pos = end + 1;
  }
  return std::string();
}

int run(const std::vector<std::string>& argv) {
  if (argv.empty()) return 127;
  return run_file(resolve(argv[0]), argv, nullptr);
}

int run_capture(const std::vector<std::string>& argv, std::string* out) {
  out->clear();
  if (argv.empty()) return 127;
  return run_file(resolve(argv[0]), argv, out);
}

int run_script(const std::string& box_path, const std::vector<std::string>& args) {
  std::string file = box::path(box_path);
  if (!is_executable(file)) return 127;
  std::vector<std::string> argv{file};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_file(file, argv, nullptr);
}

pid_t start(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::string file = resolve(argv[0]);
  if (file.empty()) return -1;
  CArgs a(argv);
  CArgs e(child_env());
  int nullfd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) {
    if (nullfd >= 0) close(nullfd);
    return -1;
  }
  pid_t mid = fork();
  if (mid < 0) {
    close(p[0]);
    close(p[1]);
    if (nullfd >= 0) close(nullfd);
    return -1;
  }
  if (mid == 0) {
    // The intermediate child: start the program and end at once, so that the
    // program is adopted by init and never waits to be reaped here.
    close(p[0]);
    pid_t prog = fork();
    if (prog == 0) exec_child(file.c_str(), a.get(), e.get(), nullfd, -1, p[1]);
    ssize_t ignored = ::write(p[1], &prog, sizeof prog);
    (void)ignored;
    _exit(prog < 0 ? 1 : 0);
  }
  close(p[1]);
  if (nullfd >= 0) close(nullfd);
  wait_status(mid);
  pid_t prog = -1;
  int err = 0;
  size_t got = 0;
  char buf[sizeof(pid_t) + sizeof(int)];
  // The pipe closes when the program has been exec'd (close-on-exec) or has
  // failed; an errno after the pid means the exec failed.
  for (;;) {
    ssize_t n = read(p[0], buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
    if (got == sizeof buf) break;
  }
  close(p[0]);
  if (got < sizeof(pid_t)) return -1;
  memcpy(&prog, buf, sizeof prog);
  if (got == sizeof buf) {
    memcpy(&err, buf + sizeof(pid_t), sizeof err);
    errno = err;
    return -1;
  }
  remember_child(prog, boxtext::base_name(argv[0]));
  return prog;
}

std::vector<pid_t> pids_of(const std::string& name) {
  std::vector<pid_t> out;
  if (name.empty()) return out;
  std::string root = box::root();
  each_process([&](pid_t pid) {
    if (name_matches(pid, name) && of_root(pid, root)) out.push_back(pid);
  });
  // pidof prints the newest process first.
  std::sort(out.begin(), out.end(), [](pid_t a, pid_t b) { return a > b; });
  return out;
}

bool is_running(const std::string& name) { return live_child(name) || !pids_of(name).empty(); }

bool stop(const std::string& name) {
  auto pids = pids_of(name);
  if (pids.empty()) return false;
  return kill(pids.front(), SIGUSR1) == 0;
}

int stop_all(const std::string& name, int sig) {
  int n = 0;
  pid_t self = getpid();
  for (pid_t pid : pids_of(name)) {
    if (pid == self) continue;  // killall never signals itself
    if (kill(pid, sig) == 0) ++n;
  }
  return n;
}

std::vector<pid_t> root_processes() {
  std::vector<pid_t> out;
  std::string root = box::root();
  if (root == "/") return out;  // on the box this would be every process
  pid_t self = getpid();
  each_process([&](pid_t pid) {
    if (pid != self && of_root(pid, root)) out.push_back(pid);
  });
  return out;
}

}  // namespace launcher
