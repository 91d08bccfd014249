/*
 * Checks that box puts absolute paths under the chosen root and that queue keys depend on that
 * root. The root is state shared by the whole process, so each test holds a RootGuard that sets it
 * back to "/" on leaving.
 */
#include "boxroot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct RootGuard {
  ~RootGuard() { box::set_root("/"); }
};

std::string make_dir() {
  char tmpl[] = "/tmp/boxroot-unit-XXXXXX";
  std::string d = mkdtemp(tmpl);
  // ftok needs an existing path and returns -1 without one, so the queue key test depends on this
  // folder.
  mkdir((d + "/tmp").c_str(), 0777);
  return d;
}

TEST(BoxRoot, MapsEveryAbsolutePathUnderTheRoot) {
  RootGuard g;
  box::set_root("/");
  EXPECT_EQ(box::path("/tmp/event"), "/tmp/event");
  EXPECT_FALSE(box::under_root());

  std::string d = make_dir();
  box::set_root(d + "/");  // a trailing slash is not kept
  EXPECT_TRUE(box::under_root());
  EXPECT_EQ(box::root(), d);
  EXPECT_EQ(box::path("/tmp/event"), d + "/tmp/event");
  EXPECT_EQ(box::path("/kyx/config.ini"), d + "/kyx/config.ini");
  EXPECT_EQ(box::path("relative/name"), "relative/name");
  EXPECT_EQ(box::bin_dir(), d + "/bin");
  rmdir((d + "/tmp").c_str());
  rmdir(d.c_str());
}

TEST(BoxRoot, QueueKeysDifferBetweenRoots) {
  RootGuard g;
  // Both folders exist at the same time, so their inode numbers, which ftok mixes into the key,
  // differ.
  std::string a = make_dir(), b = make_dir();
  box::set_root(a);
  key_t ka = box::queue_key(41);
  box::set_root(b);
  key_t kb = box::queue_key(41);
  EXPECT_NE(ka, -1);
  EXPECT_NE(kb, -1);
  EXPECT_NE(ka, kb);
  EXPECT_EQ(kb, ftok((b + "/tmp").c_str(), 41));
  EXPECT_NE(box::queue_key(40), kb);
  for (auto& d : {a, b}) {
    rmdir((d + "/tmp").c_str());
    rmdir(d.c_str());
  }
}

}  // namespace
