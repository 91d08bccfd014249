// The one way the box's programs start, test and stop other programs.
//
// Programs are given as argument vectors; no command line is ever built as
// text for a shell. Under a box root a program name is looked up only in
// <root>/bin, and name look-up sees only processes that carry the same root,
// so parallel roots and the host's own processes are never touched.
#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace launcher {

// Runs a program in the foreground and waits for it. Returns its exit status
// (0-255), 128 + the signal that ended it, or 127 when it could not be
// started (as a shell would report).
int run(const std::vector<std::string>& argv);

// As run(), with the program's standard output collected into *out.
int run_capture(const std::vector<std::string>& argv, std::string* out);

// Starts a program in the background, as "cmd &" would: it runs on its own,
// with standard input from /dev/null, and is not left as a child of this
// process. Returns its pid, or -1 when it could not be started. The pid and
// the program's name are kept for is_running().
pid_t start(const std::vector<std::string>& argv);

// Runs a script file that the box itself generated (a box path) in the
// foreground, as a program, with the root's bin first on its PATH.
int run_script(const std::string& box_path, const std::vector<std::string>& args = {});

// The full path that run() and start() execute for a program name; empty
// when it cannot be found.
std::string resolve(const std::string& name);

// Pids of the running processes of this root named `name`, in the order
// pidof prints them (newest first).
std::vector<pid_t> pids_of(const std::string& name);

// Whether a program of that name runs: a program this process started that
// still runs under its name, else any process of this root found by name (a
// program that forked itself away from its first pid, or one that another
// process started).
bool is_running(const std::string& name);

// Sends SIGUSR1 to the first pid of `name`, as pidof gives it (by name, so
// also a program another process started). False when no such process runs.
bool stop(const std::string& name);

// Sends `sig` to every process of `name`, as killall does. Returns how many
// were signalled.
int stop_all(const std::string& name, int sig = SIGTERM);

// Every process of this root except the caller (teardown, reboot).
std::vector<pid_t> root_processes();

// The program name of a process as name look-up sees it (basename of its
// first argument); empty when it cannot be read.
std::string process_name(pid_t pid);

}  // namespace launcher
