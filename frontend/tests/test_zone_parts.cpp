// Pieces of the zone players in process: the counter text from the report
// server's reply, the RSS refresh periods and speeds, and the fetch
// module's limits against a small HTTP server of this test.
#include "fetch.h"
#include "zone_rss.h"
#include "zone_start.h"
#include "zone_weather.h"
#include "zone_webreport.h"

#include "boxroot.h"
#include "testroot.h"

#include <fstream>
#include <mrss.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The title goes in without XML escaping, so it must hold no angle bracket or ampersand. The
// quotes of the JSON texts are allowed there.
std::string feed_with_title(const std::string& title) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>c</title><link>http://x/</link>"
         "<description>d</description><item><title>" +
         title + "</title></item></channel></rss>";
}

// Builds the report server's reply, a JSON object inside an item title. The counts are texts
// placed unquoted, so the table can spell out the limits of an int; with_time false drops a key
// that the format requires.
std::string counter(const std::string& in, const std::string& out, bool with_time = true) {
  return feed_with_title("{\"data_type\":\"stay\"," + std::string(with_time ? "\"time\":\"12:00\"," : "") +
                         "\"in_count\":" + in + ",\"out_count\":" + out + ",\"stay_count\":0}");
}

// The text is out_count minus in_count, filled with zeros to four digits: 40 - 12 gives 0028, and
// 10000 keeps its five. Zero, a negative difference and an unusable reply all give 00. The widest
// row, 2147483647 - (-2147483648) = 4294967295, does not fit in 32-bit signed arithmetic.
TEST(WebReport, RepliesAsATable) {
  struct Case {
    std::string reply;
    std::string text;
    std::string printed;
  } cases[] = {
      {counter("12", "40"), "0028", "stay_count_value = 28"},
      {counter("40", "12"), "00", "Minus stay_count_value ====="},
      {counter("12", "12"), "00", "Minus stay_count_value ====="},
      {counter("0", "9999"), "9999", "stay_count_value = 9999"},
      {counter("0", "10000"), "10000", "stay_count_value = 10000"},
      {counter("-2147483648", "2147483647"), "4294967295", "stay_count_value = 4294967295"},
      {counter("12", "40", false), "00", "Not our Web Report Format."},
      {feed_with_title("Visitors today"), "00", "Parsing string fail Stage 1"},
      {feed_with_title("[1, 2]"), "00", "Parsing string fail Stage 2"},
      {feed_with_title("{\"in_count\":1}"), "00", "Not our Web Report Format."},
      {"<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>c</title><item><link>l</link></item>"
       "</channel></rss>",
       "00", "Parsing string fail Stage 1"},  // an item without a title
      {"<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>c</title></channel></rss>", "00", ""},
      {"not a feed at all", "00", ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    std::string got = web_report_text(c.reply);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, c.text) << c.reply;
    // For the last two rows the expected text is empty and matches whatever was printed, so they
    // check only the returned value.
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
  }
}

TEST(RssZone, RefreshPeriodsAndSpeeds) {
  // Settings 1 to 6 give 7200 times the setting, 7 gives the same as 6, and 0 as well as numbers
  // outside the range give 3600.
  const int periods[][2] = {{0, 3600},  {1, 7200},  {2, 14400}, {3, 21600}, {4, 28800},
                            {5, 36000}, {6, 43200}, {7, 43200}, {8, 3600},  {-1, 3600}};
  for (const auto& p : periods) EXPECT_EQ(rss_refresh_period(p[0]), p[1]) << p[0];
  // Speed settings other than 0, 1 and 2 fall back to the value of setting 0.
  const int speeds[][2] = {{0, 8000}, {1, 15000}, {2, 25000}, {3, 8000}, {4, 8000}, {-1, 8000}};
  for (const auto& s : speeds) EXPECT_EQ(rss_speed(s[0]), s[1]) << s[0];
}

// A one-connection-at-a-time HTTP server that answers every request with
// the same bytes.
class TinyServer {
 public:
  // The socket is already listening when the constructor returns, so a client may connect at once,
  // even before the thread has reached accept.
  explicit TinyServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks a free one; getsockname below finds out which.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = accept(fd_, nullptr, nullptr);
        // stop_ is looked at after accept returns, because the thread spends its idle time blocked
        // there. The connection that wakes it for the end is closed without an answer.
        if (c < 0 || stop_) {
          if (c >= 0) close(c);
          return;
        }
        char buf[4096];
        // The request is read but not looked at, since the answer is the same for every path.
        ssize_t n = read(c, buf, sizeof buf);
        (void)n;
        for (size_t off = 0; off < answer_.size();) {
          // write may take only part of a large answer, so the loop goes on from where it stopped.
          ssize_t w = write(c, answer_.data() + off, answer_.size() - off);
          if (w <= 0) break;
          off += size_t(w);
        }
        // For an answer without a Content-Length the close is what tells the client that the body
        // has ended.
        close(c);
      }
    });
  }
  ~TinyServer() {
    // Has to be set before the thread is woken, or it would treat the wake-up as a client and go
    // back to accept. Both the shutdown and the connection below are there to end a blocked
    // accept.
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    int c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(c);
    // The thread is joined before the listening socket is closed, so it never calls accept on a
    // closed descriptor.
    thread_.join();
    close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  std::string answer_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The length is taken from the body, so a test cannot give a wrong one by accident. Text passed as
// headers must end in its own line break, because the Connection line follows directly.
std::string http_answer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
         "Connection: close\r\n\r\n" + body;
}

TEST(Fetch, SchemesSizesStatusesAndRedirects) {
  std::string body, error;
  // No server runs for these: the address is refused by its scheme alone. A plain path and an
  // empty text are refused with the same message.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "/opt/feed.xml", "gopher://x", ""}) {
    EXPECT_FALSE(fetch::to_buffer(url, &body, &error)) << url;
    EXPECT_EQ(error, "only http:// and https:// addresses are fetched");
  }
  {
    TinyServer s(http_answer("200 OK", "", "hello"));
    EXPECT_TRUE(fetch::to_buffer(s.url("/a"), &body, &error)) << error;
    EXPECT_EQ(body, "hello");
  }
  {
    TinyServer s(http_answer("404 Not Found", "", "gone"));
    EXPECT_FALSE(fetch::to_buffer(s.url("/a"), &body, &error));
    EXPECT_NE(error.find("404"), std::string::npos) << error;
  }
  {
    // The first address is allowed and only the redirect leads to a local file, so the scheme must
    // be checked again for the new address.
    TinyServer s(http_answer("302 Found", "Location: file:///etc/passwd\r\n", ""));
    EXPECT_FALSE(fetch::to_buffer(s.url("/a"), &body, &error));
    EXPECT_NE(error.find("file"), std::string::npos) << error;
    EXPECT_EQ(body, "");
  }
  {
    // One byte above the limit, with the length announced in the header.
    TinyServer s(http_answer("200 OK", "", std::string(fetch::kMaxBytes + 1, 'x')));
    EXPECT_FALSE(fetch::to_buffer(s.url("/a"), &body, &error));
    EXPECT_EQ(error, "the document is larger than 4 MiB");
    EXPECT_EQ(body, "");
  }
  {
    // No length given: the limit holds while the bytes come.
    std::string big = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(fetch::kMaxBytes + 100, 'y');
    TinyServer s(big);
    EXPECT_FALSE(fetch::to_buffer(s.url("/a"), &body, &error));
    EXPECT_EQ(error, "the document is larger than 4 MiB");
  }
  {
    TinyServer s(http_answer("200 OK", "", "stopped"));
    // The last argument is asked during the transfer, and true ends it. The same answer without it
    // would succeed, as the first server shows.
    EXPECT_FALSE(fetch::to_buffer(s.url("/a"), &body, &error, [] { return true; }));
    EXPECT_EQ(error, "the transfer was stopped");
  }
}

TEST(Weather, ValuesOfAReply) {
  // Kept as an array because a string built from the bare literal would end at the zero byte. Its
  // size counts the closing zero, hence the minus one where it is used.
  static const char kWithNul[] = "<yweather:condition text=\"a\0b\" code=\"5\" temp=\"1\"/>";
  const std::string cond = "<yweather:condition  text=\"Cloudy\"  code=\"28\"  temp=\"25\"  date=\"Mon\" />";
  // The values are looked for in the order text, code, temp, and a missing one leaves those after
  // it empty. A value that is present but refused does not stop the search: the code 2x and the
  // text of 128 characters come back empty while temp is still read. 127 characters are accepted.
  struct Case {
    std::string reply;
    std::string text, code, temp;
  } cases[] = {
      {"<rss><channel>" + cond + "</channel></rss>", "Cloudy", "28", "25"},
      {"<yweather:condition text=\"Rain\" code=\"-1\" temp=\"-3\"/>", "Rain", "-1", "-3"},
      {"<yweather:condition text=\"Odd\" code=\"+7\" temp=\"9\"/>", "Odd", "+7", "9"},
      {"<yweather:condition text=\"Odd\" code=\"2x\" temp=\"9\"/>", "Odd", "", "9"},  // not a number
      {"<yweather:condition text=\"Sunny\" temp=\"30\"/>", "Sunny", "", ""},  // no code: nothing after it
      {"<yweather:condition code=\"3\"/>", "", "", ""},                           // no text: nothing after it
      {"code=\"28\" temp=\"25\" (no element)", "", "", ""},
      {"<yweather:condition text=\"" + std::string(128, 'a') + "\" code=\"28\" temp=\"25\"/>", "", "28", "25"},
      {"<yweather:condition text=\"" + std::string(127, 'a') + "\" code=\"28\"", std::string(127, 'a'), "28", ""},
      {"<yweather:condition text=\"cut", "", "", ""},  // the value runs to the end of the bytes
      {std::string(kWithNul, sizeof kWithNul - 1), std::string("a\0b", 3), "5", "1"},  // read within its length
  };
  for (const Case& c : cases) {
    WeatherReply v = weather_values(c.reply);
    EXPECT_EQ(v.text, c.text) << c.reply;
    EXPECT_EQ(v.code, c.code) << c.reply;
    EXPECT_EQ(v.temp, c.temp) << c.reply;
  }
}

TEST(Weather, RequestsIconsAndTheHostSetting) {
  // The last argument adds u=c to the query; with false the request ends after the place code.
  EXPECT_EQ(weather_request("http://feed.example:8080", "2306179", true),
            "http://feed.example:8080/forecastrss?w=2306179&u=c");
  EXPECT_EQ(weather_request("https://feed.example", "2306179", false), "https://feed.example/forecastrss?w=2306179");
  // A code from the package cannot add query keys.
  EXPECT_EQ(weather_request("http://h", "a&u=f b/?#", true), "http://h/forecastrss?w=a%26u%3Df%20b%2F%3F%23&u=c");
  // A request that would become too long is given up as an empty text, not cut short.
  EXPECT_EQ(weather_request("http://h", std::string(600, '1'), true), "");

  // Codes 0 to 47 have their own picture, and others, an empty one included, get _3200.png. The
  // code is read as a number, so +28 leads to _28.png without the sign.
  const std::pair<const char*, const char*> icons[] = {
      {"0", "/kyx/images/_0.png"},     {"28", "/kyx/images/_28.png"}, {"47", "/kyx/images/_47.png"},
      {"48", "/kyx/images/_3200.png"}, {"-1", "/kyx/images/_3200.png"}, {"", "/kyx/images/_3200.png"},
      {"3200", "/kyx/images/_3200.png"}, {"+28", "/kyx/images/_28.png"}};
  for (const auto& i : icons) EXPECT_EQ(weather_icon(i.first), i.second) << i.first;

  testing_box::TestRoot root;
  struct Host {
    const char* file;  // the settings file's text; null: no file
    const char* host;
  } hosts[] = {
      {nullptr, ""},
      {"OTHER=1\n", ""},
      {"WEATHER_FEED_HOST=http://127.0.0.1:8080\n", "http://127.0.0.1:8080"},
      {"WEATHER_FEED_HOST=https://weather.example\n", "https://weather.example"},
      {"WEATHER_FEED_HOST=ftp://weather.example\n", ""},
      {"WEATHER_FEED_HOST=http://weather.example/path\n", ""},
      {"WEATHER_FEED_HOST=http://weather.example:80x\n", ""},
      {"WEATHER_FEED_HOST=http://\n", ""},
      {"WEATHER_FEED_HOST=\n", ""},
  };
  for (const Host& h : hosts) {
    std::string path = root.path("/kyx/weather.ini");
    // Removed for each row, so that the row without a file does not find the one written before
    // it.
    std::remove(path.c_str());
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before weather_feed_host reads it.
    if (h.file != nullptr) std::ofstream(path) << h.file;
    EXPECT_EQ(weather_feed_host(), h.host) << (h.file ? h.file : "(none)");
  }
}

// Runs a program to its end (argv[0] looked up on PATH); its exit status.
int run_program(std::vector<std::string> argv, pid_t* started = nullptr) {
  std::vector<char*> av;
  // The pointers lead into this function's own copy of the strings, which must not change until
  // the program has been started.
  for (auto& a : argv) av.push_back(&a[0]);
  av.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, av[0], nullptr, nullptr, av.data(), environ) != 0) return -1;
  // With started given the program is left running. The caller then owns the process and has to
  // end it and wait for it.
  if (started != nullptr) {
    *started = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What an https fetch of a weather reply and its parse take of a thread's
// stack: the stack is filled with a pattern first, and the untouched part
// is counted afterwards.
struct StackUse {
  std::string url;
  size_t used = 0;
  bool fetched = false;
};

// Has the signature of a thread's start routine and hands its result back through the struct
// behind arg, which must live until the join.
void* fetch_and_parse(void* arg) {
  auto* u = static_cast<StackUse*>(arg);
  std::string body, error;
  u->fetched = fetch::to_buffer(u->url, &body, &error);
  // A fixed reply, because the fetch in this test ends at the certificate check and brings none.
  // It is a local string because the parser takes a pointer to changeable characters.
  std::string reply = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>t</title><link>l</link>"
                      "<description>d</description><item><title>i</title></item></channel></rss>";
  mrss_t* data = nullptr;
  if (mrss_parse_buffer(&reply[0], reply.size(), &data) == MRSS_OK) mrss_free(data);
  // The result is dropped: the call is here only for the stack it uses.
  weather_values("<yweather:condition text=\"Fair\" code=\"34\" temp=\"20\"/>");
  return nullptr;
}

TEST(WeatherStack, AnHttpsFetchAndItsParseFitTheBoxStackWithRoom) {
#ifdef BOX_SANITIZE_BUILD
  GTEST_SKIP() << "sanitizer frames are not the box's";
#endif
  testing_box::TestRoot root;
  std::string key = root.path("/tmp/key.pem"), cert = root.path("/tmp/cert.pem");
  // The key is written without a passphrase, so the server below starts without asking for one.
  ASSERT_EQ(run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                         "-days", "1", "-subj", "/CN=127.0.0.1"}),
            0);
  // A free port for the TLS server.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  // The port has to be given up before the server can bind it.
  close(probe);
  pid_t server = -1;
  // Returns as soon as the program has been started, which can be before it accepts connections;
  // the loop below makes up for that.
  ASSERT_EQ(run_program({"openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port),
                         "-cert", cert, "-key", key},
                        &server),
            0);
  // The certificate is its own: the fetch fails at its check, after the
  // whole handshake.
  StackUse use;
  use.url = "https://127.0.0.1:" + std::to_string(port) + "/";
  const size_t size = 1 << 20;
  std::vector<unsigned char> stack;
  // At most 50 tries with 100 ms between them, about five seconds for the server to come up.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Filled again for each try, so that marks left by an earlier one do not count. The extra 4096
    // bytes make room for moving the start up to a page boundary, which takes at most 4095.
    stack.assign(size + 4096, 0xA5);
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(stack.data()) + 4095) & ~uintptr_t(4095);
    auto* base = reinterpret_cast<unsigned char*>(aligned);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, base, size);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, fetch_and_parse, &use), 0);
    // The thread must have ended before its stack is read, and before the next try writes over it.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    // The stack grows downwards, so its unused part lies at the low end and is counted upwards
    // from base to the first changed byte.
    size_t untouched = 0;
    while (untouched < size && base[untouched] == 0xA5) ++untouched;
    // This also counts what the thread library itself places at the top of the stack.
    use.used = size - untouched;
    if (use.used > 8192) break;  // the server was up and the handshake ran
    usleep(100 * 1000);
  }
  // Stopped and waited for before the checks, so that no server stays behind when one of them
  // fails.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::printf("an https fetch and its parse used %zu bytes of stack\n", use.used);
  // Shows that the loop ended because a handshake had run and not because the tries ran out.
  EXPECT_GT(use.used, 8192u);
  // Less than a quarter of the zone's stack may be used.
  EXPECT_LT(use.used * 4, WEATHER_STACK);
}

}  // namespace
