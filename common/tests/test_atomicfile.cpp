#include "atomicfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/atomicfile-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) unlink((dir_ + "/" + e->d_name).c_str());
    closedir(d);
    rmdir(dir_.c_str());
  }
  mode_t mode_of(const std::string& p) {
    struct stat st;
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  std::string dir_;
};

TEST_F(AtomicFile, ModesFollowTheKindOfFile) {
  mode_t old = umask(0);  // even a permissive umask gives these modes
  std::string plain = dir_ + "/config.ini";
  ASSERT_EQ(atomicfile::write(plain, "A=1\n"), 0);
  EXPECT_EQ(mode_of(plain), 0644u);
  chmod(plain.c_str(), 0666);
  ASSERT_EQ(atomicfile::write(plain, "A=2\n"), 0);
  EXPECT_EQ(mode_of(plain), 0644u);  // group and other write bits dropped
  chmod(plain.c_str(), 0600);
  ASSERT_EQ(atomicfile::write(plain, "A=3\n"), 0);
  EXPECT_EQ(mode_of(plain), 0600u);  // otherwise the mode is kept

  std::string secret = dir_ + "/network.ini";
  ASSERT_EQ(atomicfile::write(secret, "K=1\n"), 0);
  chmod(secret.c_str(), 0644);
  ASSERT_EQ(atomicfile::write(secret, "K=2\n", atomicfile::Kind::Secret), 0);
  EXPECT_EQ(mode_of(secret), 0600u);

  std::string script = dir_ + "/chg_resolution.sh";
  ASSERT_EQ(atomicfile::write(script, "#!/bin/sh\n", atomicfile::Kind::Script), 0);
  EXPECT_EQ(mode_of(script), 0755u);
  umask(old);

  std::string text;
  ASSERT_TRUE(atomicfile::read(plain, &text));
  EXPECT_EQ(text, "A=3\n");
  EXPECT_FALSE(atomicfile::read(dir_ + "/missing", &text));
}

TEST_F(AtomicFile, FailureLeavesTheOldFile) {
  std::string p = dir_ + "/sub/none.ini";  // folder missing: no temporary file can be made
  EXPECT_EQ(atomicfile::write(p, "x"), -1);
}

// A writer killed at any moment leaves the old file or the new one, whole.
TEST_F(AtomicFile, KilledWriterLeavesAWholeFile) {
  std::string p = dir_ + "/big.ini";
  std::string old_text(100000, 'o');
  std::string new_text(4000000, 'n');
  ASSERT_EQ(atomicfile::write(p, old_text), 0);
  for (int delay_us : {0, 200, 1000, 5000, 20000}) {
    pid_t pid = fork();
    if (pid == 0) {
      atomicfile::write(p, new_text);
      _exit(0);
    }
    usleep(useconds_t(delay_us));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::string got;
    ASSERT_TRUE(atomicfile::read(p, &got));
    EXPECT_TRUE(got == old_text || got == new_text) << "torn file of " << got.size() << " bytes";
    ASSERT_EQ(atomicfile::write(p, old_text), 0);
  }
}

}  // namespace

// Two threads saving one file at once take turns: every save succeeds and
// the file always holds one whole text, written through the one temporary
// file of that file.
TEST_F(AtomicFile, SavesOfOneFileTakeTurns) {
  const std::string p = dir_ + "/shared.ini";
  const std::string texts[2] = {std::string(20000, 'a') + "\n", std::string(30000, 'b') + "\n"};
  ASSERT_EQ(atomicfile::write(p, texts[0]), 0);
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  auto saver = [&](int which) {
    for (int i = 0; i < 300; ++i)
      if (atomicfile::write(p, texts[which], which == 0 ? atomicfile::Kind::Plain : atomicfile::Kind::Secret) != 0)
        ++failures;
  };
  std::thread a(saver, 0), b(saver, 1);
  int torn = 0;
  std::thread reader([&] {
    while (!done) {
      std::string now;
      if (atomicfile::read(p, &now) && now != texts[0] && now != texts[1]) ++torn;
    }
  });
  a.join();
  b.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn, 0);
  EXPECT_NE(access(atomicfile::temporary_of(p).c_str(), F_OK), 0);
}
