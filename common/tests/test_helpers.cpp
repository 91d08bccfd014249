/*
 * Tests the small helpers for text, UTF-8, interface names, files and threads. The text and name
 * tests run tables of inputs and expected results, and print the input when a row fails. The file
 * tests work in a temporary folder that the FileOps fixture makes and removes around each test.
 * The copy and thread tests start real threads, so the order in which they signal, join and read
 * shared results matters.
 */
#include "boxtext.h"
#include "boxthread.h"
#include "fileops.h"
#include "netnames.h"
#include "utf8.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(TextHelpers, CopyTextCutsTerminatesAndClearsTheRest) {
  struct Case {
    const char* text;
    std::string field;  // all 6 bytes of the field afterwards
  };
  // The expected fields give their length of 6 explicitly, because a std::string made from a plain
  // literal would end at the first 0 byte.
  const Case cases[] = {
      {"abc", std::string("abc\0\0\0", 6)},
      {"abcde", std::string("abcde\0", 6)},
      {"abcdefgh", std::string("abcde\0", 6)},  // cut to fit, still ended
      {"", std::string(6, '\0')},
      {nullptr, std::string(6, '\0')},
  };
  for (const Case& c : cases) {
    char field[6];
    std::memset(field, 'X', sizeof field);  // old bytes never stay behind the end
    boxtext::copy_text(field, c.text);
    EXPECT_EQ(std::string(field, sizeof field), c.field) << (c.text ? c.text : "(null)");
    EXPECT_EQ(boxtext::field_text(field), c.field.substr(0, c.field.find('\0')));
  }
  // No 0 byte at all here, so only the array's own size can stop the read after 3 characters.
  char whole[3] = {'a', 'b', 'c'};
  EXPECT_EQ(boxtext::field_text(whole), "abc") << "a field without its 0 byte is read to its end only";
}

TEST(TextHelpers, BaseNamesAndLines) {
  EXPECT_EQ(boxtext::base_name("/kyx/SDK/Vera.ttf"), "Vera.ttf");
  EXPECT_EQ(boxtext::base_name("udhcpc"), "udhcpc");
  EXPECT_EQ(boxtext::base_name("/dev/"), "");
  EXPECT_EQ(boxtext::base_name(""), "");
  EXPECT_EQ(boxtext::lines_of("a\nbb\n\nc"), (std::vector<std::string>{"a", "bb", "", "c"}));
  EXPECT_EQ(boxtext::lines_of("a\n"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(boxtext::lines_of("").empty());
}

TEST(TextHelpers, NumbersAreReadAsAtoiWouldButNeverOverflow) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"42", 42},
      {"  -7x", -7},            // blanks and a sign; stops at the first other character
      {"+12:30", 12},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},  // held at the end of the range
      {"-99999999999999999999999", -2147483647 - 1},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(boxtext::leading_int(c.text), c.value) << (c.text ? c.text : "(null)");
    // to_int has no way to report "no number": where leading_int gives nothing, it gives 0, the
    // same as for the text "0".
    EXPECT_EQ(boxtext::to_int(c.text), c.value.value_or(0)) << (c.text ? c.text : "(null)");
  }
}

TEST(TextHelpers, WholeNumbersTakeNothingElse) {
  struct Case {
    const char* text;
    int base;
    std::optional<long long> value;
  };
  // Blanks may lead but not follow. Base 0 takes the base from the prefix: "0x1F" is 1*16 + 15 =
  // 31 and "010" is 1*8 + 0 = 8. A number too large for the type is refused here, not held at the
  // end of the range as leading_int does.
  const Case cases[] = {
      {"15", 10, 15},     {" 15", 10, 15},          {"15 ", 10, std::nullopt}, {"1x", 10, std::nullopt},
      {"", 10, std::nullopt}, {"0x1F", 0, 31},      {"010", 0, 8},             {"4294967295", 0, 4294967295LL},
      {"-3", 10, -3},     {"99999999999999999999", 10, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(boxtext::whole_number(c.text, c.base), c.value) << c.text;
  // The length of 3 keeps the 0 byte and the "2" behind it in the view. The literal is split
  // because "\02" would be read as one octal escape.
  EXPECT_EQ(boxtext::whole_number(std::string_view("1\0" "2", 3)), std::nullopt) << "a 0 byte is not part of a number";
}

TEST(Utf8, DecodesOneCharacterAtATime) {
  struct Case {
    std::string text;
    utf8::Kind kind;
    uint32_t code;
    size_t length;
  };
  // A sequence's code joins the low bits of its bytes: E4 B8 AD gives 0x4, 0x38 and 0x2D, so
  // 0x4000 + 0xE00 + 0x2D = 0x4E2D. A stray byte has length 1 whatever its lead promised, so a
  // caller steps over that byte alone and the "A" after a lone C3 is still decoded.
  const Case cases[] = {
      {"A", utf8::Kind::Char, 'A', 1},
      {"\xC3\xA9", utf8::Kind::Char, 0xE9, 2},
      {"\xE4\xB8\xAD", utf8::Kind::Char, 0x4E2D, 3},
      {"\xF0\x9F\x98\x80", utf8::Kind::Wide, 0x1F600, 4},
      {"\x80", utf8::Kind::Stray, 0xFFFD, 1},              // a stray continuation byte
      {"\xC3" "A", utf8::Kind::Stray, 0xFFFD, 1},          // a lead without its continuation
      {std::string("\xE4\xB8\0", 3), utf8::Kind::Stray, 0xFFFD, 1},  // cut by a 0 byte
      {"\xF8\x88\x80\x80\x80", utf8::Kind::Stray, 0xFFFD, 1},  // a lead of no sequence
  };
  for (const Case& c : cases) {
    utf8::Step s = utf8::decode(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size());
    EXPECT_EQ(s.kind, c.kind) << c.text;
    EXPECT_EQ(s.code, c.code) << c.text;
    EXPECT_EQ(s.length, c.length) << c.text;
  }
  // A sequence cut by the end of the bytes given is never read past them.
  const unsigned char cut[] = {0xE4, 0xB8, 0xAD};
  // The third byte is there and would complete the character, but the length of 2 puts it out of
  // bounds.
  EXPECT_EQ(utf8::decode(cut, 2).kind, utf8::Kind::Stray);
  // The four-byte character becomes four 0xFFFD units, one for each of its bytes, and the cut E4
  // at the end becomes one more. The literal is split before "b" because that letter would count
  // as a further hex digit of "\x80".
  EXPECT_EQ(utf8::to_units("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" "b\xE4"),
            (std::u16string{u'a', 0xE9, 0x4E2D, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, u'b', 0xFFFD}));
}

TEST(NetNames, InterfaceNames) {
  struct Case {
    const char* name;
    bool ok;
  };
  // The two long names sit on either side of the limit: 15 characters pass and 16 do not.
  const Case cases[] = {
      {"ra0", true},           {"eth0", true},       {"wlan0:1", true},      {"br-lan", true},
      {"wlan-2.g_x", true},    {"abcdefghijklmno", true},
      {"0123456789abcdef", false},  // 16 characters
      {"", false},             {nullptr, false},     {"-i", false},          {".x", false},
      {"ra0;reboot", false},   {"a b", false},       {"ra0\n", false},       {"r\xC3\xA4", false},
  };
  for (const Case& c : cases) EXPECT_EQ(netnames::is_interface_name(c.name), c.ok) << (c.name ? c.name : "(null)");
}

class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/fileops-XXXXXX";
    // mkdtemp writes the final name into t itself, so t must be a writable array and is copied to
    // dir_ only afterwards.
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    // FTW_DEPTH visits the contents before their folder, which remove could not delete while full.
    // FTW_PHYS keeps the walk from following links, so the links made by the tests are removed and
    // their targets stay.
    nftw(dir_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
  }
  std::string dir_;
};

TEST_F(FileOps, MakeDirsMakesEveryMissingFolder) {
  EXPECT_TRUE(fileops::make_dirs(dir_ + "/a/b/c", 0750));
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(fileops::make_dirs(dir_ + "/a/b/c")) << "a folder that exists is fine";
  EXPECT_TRUE(fileops::make_dirs(dir_ + "/a//d/")) << "doubled and trailing slashes";
  ASSERT_EQ(stat((dir_ + "/a/d").c_str(), &st), 0);
  FILE* f = std::fopen((dir_ + "/file").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The file stands first as the last part of the path, then as a parent of a further folder; both
  // must fail.
  EXPECT_FALSE(fileops::make_dirs(dir_ + "/file")) << "a file in the way";
  EXPECT_FALSE(fileops::make_dirs(dir_ + "/file/x"));
  EXPECT_FALSE(fileops::make_dirs(""));
}

// Settings and text files are read only when they are regular files within
// the limit; nothing else is waited for or read into memory.
TEST_F(FileOps, TextFilesAreRegularFilesWithinTheLimit) {
  const std::string ok = dir_ + "/ok", full = dir_ + "/full", over = dir_ + "/over", big = dir_ + "/big";
  std::ofstream(ok) << "A=1\n";
  std::ofstream(full) << std::string(64, 'x');
  std::ofstream(over) << std::string(65, 'x');
  { std::ofstream make(big); }
  // 300 MiB in length, yet it takes almost no disk space as no data is written.
  ASSERT_EQ(truncate(big.c_str(), 300LL << 20), 0);  // sparse
  // Nobody opens the other end, so a plain blocking open for reading would hang the test here.
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  // /dev/zero never ends; a reader that went by the reported size or read up to the end would not
  // notice or not stop.
  ASSERT_EQ(symlink("/dev/zero", (dir_ + "/zero").c_str()), 0);
  ASSERT_EQ(symlink(ok.c_str(), (dir_ + "/link").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0755), 0);
  struct Case {
    const char* name;
    size_t limit;
    fileops::TextFile want;
    size_t size;
  } cases[] = {
      {"ok", fileops::kTextFileLimit, fileops::TextFile::Read, 4},
      {"link", fileops::kTextFileLimit, fileops::TextFile::Read, 4},  // a link to a regular file is one
      {"full", 64, fileops::TextFile::Read, 64},
      {"over", 64, fileops::TextFile::TooLarge, 0},
      {"big", fileops::kTextFileLimit, fileops::TextFile::TooLarge, 0},
      {"fifo", fileops::kTextFileLimit, fileops::TextFile::NotRegular, 0},
      {"zero", fileops::kTextFileLimit, fileops::TextFile::NotRegular, 0},
      {"folder", fileops::kTextFileLimit, fileops::TextFile::NotRegular, 0},
      {"missing", fileops::kTextFileLimit, fileops::TextFile::Missing, 0},
  };
  for (const Case& c : cases) {
    // Old content shows that a refused file leaves the text empty: the expected size is 0 in those
    // rows, not 9.
    std::string text = "left over";
    EXPECT_EQ(fileops::read_text_file(dir_ + "/" + c.name, &text, c.limit), c.want) << c.name;
    EXPECT_EQ(text.size(), c.size) << c.name;
  }
  EXPECT_EQ(fileops::text_file_problem(fileops::TextFile::TooLarge), "is larger than 1048576 bytes");
}

// A signal handler can run between any two instructions of the copying thread, so it does no more
// than raise this atomic counter.
std::atomic<int> g_interruptions{0};
void count_interruption(int) { ++g_interruptions; }

// The copy into a pipe that a slow reader empties, while signals keep
// interrupting the copying thread: reads and writes come back early (EINTR
// or short counts), and the copy must still be whole.
TEST_F(FileOps, CopyIsWholeThroughInterruptionsAndShortWrites) {
  std::string from = dir_ + "/from", fifo = dir_ + "/fifo";
  std::string data(3 << 20, '\0');
  // The fixed seed repeats the same bytes on each run, and random data makes a lost, doubled or
  // moved block show in the comparison.
  std::mt19937 rng(7);
  for (char& c : data) c = char(rng());
  FILE* f = std::fopen(from.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  std::fclose(f);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  struct sigaction sa, old;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = count_interruption;  // no SA_RESTART: blocked calls return early
  sigemptyset(&sa.sa_mask);
  // The handler must be in place before the interrupter starts, because SIGUSR2 ends the process
  // by default.
  ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);

  std::string got;
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // 0 means that the writing end was closed, which is how the reader learns that the copy is
      // over.
      if (n <= 0) break;
      got.append(buf, size_t(n));
      // Pauses when the total is less than 4096 past a multiple of 65536. With full reads that is
      // one in sixteen: 65536 pauses, 69632 does not. The pipe can then fill up and block the
      // writer.
      if (got.size() % (64 * 1024) < sizeof buf) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    close(fd);
  });
  std::atomic<bool> copying{true};
  // Taken here, since inside the lambda pthread_self would name the interrupter and the signals
  // would miss the copy.
  pthread_t copier = pthread_self();
  std::thread interrupter([&] {
    while (copying) {
      pthread_kill(copier, SIGUSR2);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  g_interruptions = 0;
  bool ok = fileops::copy_file(from, fifo);
  copying = false;
  // The interrupter must be finished before the old action is restored below, or a late SIGUSR2
  // could end the process. The reader must be finished before got is compared.
  interrupter.join();
  reader.join();
  sigaction(SIGUSR2, &old, nullptr);
  EXPECT_TRUE(ok);
  // Guards the test itself: without enough signals the copy would pass without having been
  // interrupted.
  EXPECT_GT(g_interruptions.load(), 10);
  EXPECT_TRUE(got == data) << "copied " << got.size() << " of " << data.size() << " bytes";

  // A plain copy, its mode and the failures.
  EXPECT_TRUE(fileops::copy_file(from, dir_ + "/to", 0600));
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/to").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(size_t(st.st_size), data.size());
  EXPECT_FALSE(fileops::copy_file(dir_ + "/missing", dir_ + "/to2"));
  EXPECT_FALSE(fileops::copy_file(from, dir_ + "/no/such/folder/to"));
}

TEST(Threads, NamedWithTheStackRuleDetachedOrJoinable) {
  // A request of 32768 bytes must come back as at least 524288, while 64 MiB must come back
  // unchanged.
  EXPECT_GE(boxthread::stack_size(32 * 1024), size_t(512 * 1024)) << "a host raises the box's size";
  EXPECT_EQ(boxthread::stack_size(64u << 20), size_t(64u << 20)) << "the box's size is the minimum";

  struct Seen {
    char name[32] = {};
    size_t stack = 0;
    int detach = -1;
  };
  // Runs inside the new thread and asks the system about it, so the test sees the attributes in
  // force and not just those requested.
  auto look = [](Seen* s) {
    pthread_getname_np(pthread_self(), s->name, sizeof s->name);
    pthread_attr_t a;
    pthread_getattr_np(pthread_self(), &a);
    pthread_attr_getstacksize(&a, &s->stack);
    pthread_attr_getdetachstate(&a, &s->detach);
    pthread_attr_destroy(&a);
  };
  Seen joined;
  pthread_t t;
  ASSERT_EQ(boxthread::start(&t, {"fun_Schedule_and_more", 32 * 1024, false}, [&] { look(&joined); }), 0);
  // The join also makes it sound to read joined, which the thread filled in.
  ASSERT_EQ(pthread_join(t, nullptr), 0);
  EXPECT_STREQ(joined.name, "fun_Schedule_an") << "the system keeps 15 characters";
  EXPECT_GE(joined.stack, boxthread::stack_size(32 * 1024));
  EXPECT_EQ(joined.detach, PTHREAD_CREATE_JOINABLE);

  Seen detached;
  std::atomic<bool> done{false};
  ASSERT_EQ(boxthread::start(nullptr, {"zone", 128 * 1024, true, boxthread::Sched::Other}, [&] {
              look(&detached);
              done = true;
            }),
            0);
  // A detached thread cannot be joined, so this polls for up to 500 * 10 ms = 5 s. done is set
  // after look returns, so detached is complete once it reads true.
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(done);
  EXPECT_STREQ(detached.name, "zone");
  EXPECT_EQ(detached.detach, PTHREAD_CREATE_DETACHED);

  // A raw body's result reaches the joiner; round-robin may be refused on a
  // host, and then nothing runs.
  static int token = 5;
  // The address of token is compared, not its value, so only the pointer the body returned can
  // match.
  ASSERT_EQ(boxthread::start(&t, {"raw", 0, false}, [](void*) -> void* { return &token; }, nullptr), 0);
  void* result = nullptr;
  pthread_join(t, &result);
  EXPECT_EQ(result, &token);
  std::atomic<bool> ran{false};
  int r = boxthread::start(&t, {"rr", 0, false, boxthread::Sched::RoundRobinLowest}, [&] { ran = true; });
  if (r == 0) {
    pthread_join(t, nullptr);
    EXPECT_TRUE(ran);
  } else {
    // Real-time scheduling usually needs a privilege, so both outcomes pass, but a refused start
    // must not have run the body.
    EXPECT_EQ(r, EPERM);
    EXPECT_FALSE(ran);
  }
  // An empty function is refused at the start, so t names no new thread and must not be joined.
  EXPECT_EQ(boxthread::start(&t, {"none", 0, false}, std::function<void()>()), EINVAL);
}

}  // namespace
