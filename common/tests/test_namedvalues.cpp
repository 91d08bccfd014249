#include "namedvalues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(NamedValues, SetGetUnsetAndEnvironmentFallback) {
  nv::clear_all();
  EXPECT_FALSE(nv::is_set("BOXTEST_NEVER_SET"));
  EXPECT_EQ(nv::get("BOXTEST_NEVER_SET"), "");

  nv::set("STATUS", "MENU");
  EXPECT_TRUE(nv::is("STATUS", "MENU"));
  EXPECT_FALSE(nv::is("STATUS", "MEN"));
  nv::set("STATUS", "NULL");  // "NULL" is a value like any other
  EXPECT_TRUE(nv::is_set("STATUS"));
  EXPECT_EQ(nv::get("STATUS"), "NULL");

  // A name the process started with is seen until it is set or unset here.
  ASSERT_NE(std::getenv("PATH"), nullptr);
  EXPECT_EQ(nv::get("PATH"), std::getenv("PATH"));
  nv::unset("PATH");
  EXPECT_FALSE(nv::is_set("PATH"));
  std::string out = "kept";
  EXPECT_FALSE(nv::get("PATH", &out));
  EXPECT_EQ(out, "kept");
  nv::clear_all();
  EXPECT_TRUE(nv::is_set("PATH"));
}

// Readers on other threads always see one whole value, never a mix.
TEST(NamedValues, ValuesAreWholeAcrossThreads) {
  nv::clear_all();
  const std::string a(200, 'a'), b(300, 'b');
  nv::set("TICKER_STATE", a);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        std::string v = nv::get("TICKER_STATE");
        if (v != a && v != b) ++bad;
      }
    });
  }
  for (int i = 0; i < 20000; ++i) nv::set("TICKER_STATE", (i & 1) ? a : b);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  nv::clear_all();
}

}  // namespace
