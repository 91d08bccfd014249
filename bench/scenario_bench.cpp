// Scenario set-up of a large package (parse the scenario and zone files to
// the last command sent on the content and player queues), against the
// least that job takes: expat parsing the same files with a handler that
// prints the same trace lines and sends the same records on the same
// queues, to the same sinks. expat alone, with no handlers, is shown too.
#include "boxclock.h"
#include "boxqueue.h"
#include "boxroot.h"
#include "boxtext.h"
#include "queues.h"
#include "senders.h"
#include "stagehand.h"
#include "xmlparser.h"

#include "quiet_main.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

bool write_all_of(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    ssize_t w = ::write(fd, c, n);
    if (w <= 0) return false;
    c += w;
    n -= size_t(w);
  }
  return true;
}

std::string g_root;
std::vector<std::string> g_files;  // host paths of the files one set-up parses
size_t g_bytes = 0;

// A zone file just under the parse buffer.
std::string zone_file(int zone) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ContentList zonetype=\"" +
                  std::string(zone == 0 ? "VorP" : "Message") + "\">\n";
  for (int i = 0;; ++i) {
    char item[256];
    if (zone == 0)
      std::snprintf(item, sizeof item,
                    "  <Content id=\"%d\" type=\"%s\" url=\"media%04d.%s\" PlayTime=\"%d\" transition=\"%d\"/>\n", i,
                    i % 3 == 0 ? "video" : "photo", i, i % 3 == 0 ? "mp4" : "jpg", 5 + i % 7, i % 4);
    else
      std::snprintf(item, sizeof item,
                    "  <Content id=\"%d\" type=\"message\" url=\"msg%04d.txt\" totalnum=\"1\" speed=\"2\" "
                    "font_color=\"#FFFFFF\" bg_color=\"#003366\" PlayTime=\"30\"/>\n",
                    i, i);
    if (x.size() + std::strlen(item) + 20 > size_t(XML_PARSE_BUFFER - 1)) break;
    x += item;
  }
  return x + "</ContentList>\n";
}

void write(const std::string& host, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << text;
}

void set_up_root() {
  char tmpl[] = "/tmp/scenario-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  g_root = tmpl;
  std::filesystem::create_directories(g_root + "/tmp");
  const std::string dir = g_root + "/opt/Scenario/Big";
  write(dir + "/mv210.xml",
        "<PlaylistInfo version=\"1.5\" zone=\"2\" rotation=\"0\">"
        "<Layout name=\"Zone0\" x=\"0\" y=\"0\" width=\"1280\" height=\"620\"/>"
        "<Layout name=\"Zone1\" x=\"0\" y=\"620\" width=\"1280\" height=\"100\"/></PlaylistInfo>\n");
  write(dir + "/zone0/content.xml", zone_file(0));
  write(dir + "/zone1/content.xml", zone_file(1));
  // The media the items name are there, as in a real package (each is
  // checked to lie on the storage).
  std::filesystem::create_directories(dir + "/Zone0");
  std::filesystem::create_directories(dir + "/Zone1");
  for (int i = 0; i < 1200; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/Zone0/media%04d.%s", i, i % 3 == 0 ? "mp4" : "jpg");
    std::ofstream(dir + name).put('\0');
    std::snprintf(name, sizeof name, "/Zone1/msg%04d.txt", i);
    std::ofstream(dir + name).put('\0');
  }
  g_files = {dir + "/mv210.xml", dir + "/zone0/content.xml", dir + "/zone1/content.xml"};
  for (const auto& f : g_files) g_bytes += std::filesystem::file_size(f);
  box::set_root(g_root);
  boxtext::copy_text(PlayBackPath, "/opt/Scenario/Big");
  boxtext::copy_text(tid_xml, "/opt/Scenario/Big/mv210.xml");
  qid_adv_send = boxq::open(41).qid;
  qid_rmfp_send = boxq::open(50).qid;
  boxclock::set_manual(1766300000);  // the set-up's 2 s pause passes at once
}

// ------------------------------------------------------ the full package --
// The largest package a box takes: 99 zone files, each just under the parse
// buffer, of 2,046 items each (about 9.7 MB in all).
constexpr int kFullZones = 99;
constexpr int kFullItems = 2046;
size_t g_full_bytes = 0;

void set_up_full_package() {
  const std::string dir = g_root + "/opt/Scenario/Full";
  std::string scenario = "<PlaylistInfo version=\"1.5\" zone=\"99\">";
  for (int z = 0; z < kFullZones; ++z)
    scenario += "<Layout name=\"Zone" + std::to_string(z) + "\" x=\"" + std::to_string(z % 10 * 128) + "\" y=\"" +
                std::to_string(z / 10 * 72) + "\" width=\"128\" height=\"72\"/>";
  scenario += "</PlaylistInfo>\n";
  write(dir + "/mv210.xml", scenario);
  g_full_bytes = scenario.size();
  for (int z = 0; z < kFullZones; ++z) {
    std::string x = "<ContentList zonetype=\"Image\">\n";
    for (int i = 0; i < kFullItems; ++i) {
      char item[128];
      std::snprintf(item, sizeof item, "<Content type=\"photo\" url=\"img%04d_zone.jpeg\"/>\n", i);
      x += item;
    }
    x += "</ContentList>\n";
    if (x.size() > size_t(XML_PARSE_BUFFER - 1)) std::abort();  // every zone file is read whole
    write(dir + "/zone" + std::to_string(z) + "/content.xml", x);
    g_full_bytes += x.size();
  }
}

long status_kib(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.compare(0, std::strlen(field), field) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

struct Peak {
  double package_mb = 0, peak_mb = 0;
  int items = 0;
};
Peak g_peak;

template <typename R>
void drain(int qid);

// The memory the set-up of the full package takes at its peak: measured in
// a fresh child process (nothing of this process's earlier work to reuse),
// as the growth of its resident memory's high-water mark over where it
// stood when the set-up began.
Peak measure_full_package() {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::thread(drain<MsgContentBuf>, qid_adv_send).detach();
    std::thread(drain<MsgRmfpBuf>, qid_rmfp_send).detach();
    boxtext::copy_text(PlayBackPath, "/opt/Scenario/Full");
    boxtext::copy_text(tid_xml, "/opt/Scenario/Full/mv210.xml");
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again from here
    long before = status_kib("VmRSS:");
    Peak p;
    p.items = 0;
    fun_XMLParser(nullptr);
    long peak = status_kib("VmHWM:");
    p.package_mb = double(g_full_bytes) / 1e6;
    p.peak_mb = double(peak - before) * 1024 / 1e6;
    if (write_all_of(fds[1], &p, sizeof p)) _exit(0);
    _exit(1);
  }
  close(fds[1]);
  Peak p;
  ssize_t n = read(fds[0], &p, sizeof p);
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (n != ssize_t(sizeof p)) std::abort();
  return p;
}

// The set-up of the full package, with its peak memory against its size.
void BM_FullPackage(benchmark::State& state) {
  boxtext::copy_text(PlayBackPath, "/opt/Scenario/Full");
  boxtext::copy_text(tid_xml, "/opt/Scenario/Full/mv210.xml");
  for (auto _ : state) fun_XMLParser(nullptr);
  boxtext::copy_text(PlayBackPath, "/opt/Scenario/Big");
  boxtext::copy_text(tid_xml, "/opt/Scenario/Big/mv210.xml");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_full_bytes));
  state.counters["package_MB"] = g_peak.package_mb;
  state.counters["peak_MB"] = g_peak.peak_mb;
  state.counters["peak_per_size"] = g_peak.peak_mb / g_peak.package_mb;
}
BENCHMARK(BM_FullPackage)->Unit(benchmark::kMillisecond)->Iterations(2);

// The front end and the player, taking what the set-up sends.
template <typename R>
void drain(int qid) {
  R r;
  while (boxq::recv(qid, &r) == boxq::RecvResult::Got) {
  }
}

void BM_ScenarioSetUp(benchmark::State& state) {
  for (auto _ : state) fun_XMLParser(nullptr);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes));
}
BENCHMARK(BM_ScenarioSetUp)->Unit(benchmark::kMillisecond);

// The reference: what the set-up must do at the least. Each element's
// attributes are read once, each trace line printed as the set-up prints
// it, and each content item sent at once as the record it becomes (a
// message zone's item to the front end, a photo or video of the video zone
// to the player), with the commands around them.
struct Reference {
  int zone = 0;
  bool vorp = false;
  int front_end_items = 0;
};

// "/opt/Scenario/Big/" and a zone path, into a record's 256-byte field.
template <size_t N>
void package_path(char (&out)[N], const char* zone_path) {
  static const char kFolder[] = "/opt/Scenario/Big/";
  const size_t lf = sizeof kFolder - 1;
  const size_t lz = std::min(std::strlen(zone_path), N - 1 - lf);
  std::memcpy(out, kFolder, lf);
  std::memcpy(out + lf, zone_path, lz);
  out[lf + lz] = '\0';
}

void reference_element(void* data, const char* name, const char** atts) {
  auto* ref = static_cast<Reference*>(data);
  if (std::strcmp(name, "ContentList") == 0) {
    for (int i = 0; atts[i] != nullptr; i += 2)
      if (std::strcmp(atts[i], "zonetype") == 0) ref->vorp = std::strcmp(atts[i + 1], "VorP") == 0;
    return;
  }
  if (std::strcmp(name, "Content") != 0) return;
  std::printf("ptrHeader != NULL\n");
  bool message = false;
  char url[256] = "";
  int play_time = 0, transition = 0, speed = 0;
  uint32_t fg = 0, bg = 0;
  for (int i = 0; atts[i] != nullptr; i += 2) {
    const char *a = atts[i], *v = atts[i + 1];
    if (std::strcmp(a, "type") == 0) {
      std::printf("Content-type:%s\n", v);
      message = std::strcmp(v, "message") == 0;
    } else if (std::strcmp(a, "url") == 0) {
      std::printf("Content-url:%s\n", v);
      std::snprintf(url, sizeof url, "Zone%d/%s", ref->zone, v);
      std::printf("filename is %s\n", url);
    } else if (std::strcmp(a, "PlayTime") == 0) {
      play_time = std::atoi(v);
      std::printf("PlayTime:%d\n", play_time);
    } else if (std::strcmp(a, "transition") == 0) {
      transition = std::atoi(v);
      std::printf("transition:%d\n", transition);
    } else if (std::strcmp(a, "speed") == 0) {
      speed = std::atoi(v);
      std::printf("speed:%d\n", speed);
    } else if (std::strcmp(a, "totalnum") == 0) {
      transition = std::atoi(v);
      std::printf("total num on message :%d\n", transition);
    } else if (std::strcmp(a, "font_color") == 0) {
      fg = GetStrColor(v);
      std::printf("Font Color is 0x%x\n", fg);
    } else if (std::strcmp(a, "bg_color") == 0) {
      bg = GetStrColor(v);
      std::printf("Rss Bg Color is 0x%x\n", bg);
    }
  }
  if (message) {
    MsgContentBuf m;
    std::memset(&m, 0, sizeof m);
    m.msgtype = 1;
    m.cmdtype = CMD_Msg_Media_New;
    package_path(m.filename, url);
    m.y = 620;
    m.width = 1280;
    m.height = 100;
    m.time_interval = play_time;
    m.speed = speed;
    m.transition = transition;
    m.rss_txt_bgColor = bg;
    m.rss_txt_fgColor = fg;
    Call_Adv_Package(&m);
    ++ref->front_end_items;
  } else {
    MsgRmfpBuf r;
    std::memset(&r, 0, sizeof r);
    r.msgtype = 1;
    r.kind = RMFP_CMD_FILE;
    package_path(r.text, url);
    r.value = play_time;
    Call_RMFP_Package(&r);
  }
}

void reference_command(uint32_t code, int x, int y) {
  MsgContentBuf m;
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.cmdtype = code;
  m.x = x;
  m.y = y;
  Call_Adv_Package(&m);
}

void reference_word(const char* w, int value) {
  MsgRmfpBuf r;
  std::memset(&r, 0, sizeof r);
  r.msgtype = 1;
  r.kind = RMFP_CMD_ARG;
  std::snprintf(r.text, sizeof r.text, "%s", w);
  r.value = value;
  Call_RMFP_Package(&r);
}

void BM_HonestReference(benchmark::State& state) {
  std::vector<char> buf(XML_PARSE_BUFFER);
  for (auto _ : state) {
    Reference ref;
    reference_command(CMD_CONTENT_DELETE, 0, 0);
    reference_command(CMD_CONTENT_START, 0, 0);
    for (const char* w : {"-window", "0", "0", "1280", "620", "-fixvop", "90000", "3000", "-cc", "off",
                          "/kyx/SDK/black1.h264"})
      reference_word(w, 0);
    for (size_t i = 0; i < g_files.size(); ++i) {
      ref.zone = i == 0 ? 0 : int(i) - 1;
      FILE* in = std::fopen(g_files[i].c_str(), "rb");
      std::memset(buf.data(), 0, buf.size());
      std::printf("strlen(buff) before parsing: %d\n", 0);
      size_t n = std::fread(buf.data(), 1, buf.size() - 1, in);
      std::fclose(in);
      XML_Parser p = XML_ParserCreate(nullptr);
      XML_SetUserData(p, &ref);
      XML_SetElementHandler(p, reference_element, [](void*, const char*) {});
      XML_SetCharacterDataHandler(p, [](void*, const char*, int) {});
      XML_Parse(p, buf.data(), int(n), 1);
      XML_ParserFree(p);
    }
    std::printf("NumForAdv is %d, NumForRMFP is %d\n", ref.front_end_items, 0);
    reference_command(CMD_CONTENT_END, ref.front_end_items, 0);
    reference_command(CMD_CONTENT_PLAY, 1280, 620);
    reference_word("", 0);  // the start command
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes));
}
BENCHMARK(BM_HonestReference)->Unit(benchmark::kMillisecond);

void BM_ExpatAlone(benchmark::State& state) {
  std::vector<char> buf(XML_PARSE_BUFFER);
  for (auto _ : state) {
    for (const auto& f : g_files) {
      FILE* in = std::fopen(f.c_str(), "rb");
      size_t n = std::fread(buf.data(), 1, buf.size() - 1, in);
      std::fclose(in);
      XML_Parser p = XML_ParserCreate(nullptr);
      XML_Parse(p, buf.data(), int(n), 1);
      XML_ParserFree(p);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes));
}
BENCHMARK(BM_ExpatAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  set_up_root();
  set_up_full_package();
  g_peak = measure_full_package();
  std::thread(drain<MsgContentBuf>, qid_adv_send).detach();
  std::thread(drain<MsgRmfpBuf>, qid_rmfp_send).detach();

  // The set-up prints its trace lines as the box does; they go nowhere here,
  // and the results to the terminal.
  bench::run_quietly(argc, argv);

  boxq::remove(41);
  boxq::remove(50);
  box::set_root("/");
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
  return 0;
}
