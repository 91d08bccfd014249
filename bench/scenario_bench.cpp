// Scenario set-up of a large package (parse the scenario and zone files to
// the last command sent on the content and player queues), against expat
// alone parsing the same files with no handlers.
#include "boxclock.h"
#include "boxqueue.h"
#include "boxroot.h"
#include "boxtext.h"
#include "queues.h"
#include "stagehand.h"
#include "xmlparser.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  g_files = {dir + "/mv210.xml", dir + "/zone0/content.xml", dir + "/zone1/content.xml"};
  for (const auto& f : g_files) g_bytes += std::filesystem::file_size(f);
  box::set_root(g_root);
  boxtext::copy_text(PlayBackPath, "/opt/Scenario/Big");
  boxtext::copy_text(tid_xml, "/opt/Scenario/Big/mv210.xml");
  qid_adv_send = boxq::open(41).qid;
  qid_rmfp_send = boxq::open(50).qid;
  boxclock::set_manual(1766300000);  // the set-up's 2 s pause passes at once
}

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
  std::thread(drain<MsgContentBuf>, qid_adv_send).detach();
  std::thread(drain<MsgRmfpBuf>, qid_rmfp_send).detach();

  // The set-up prints its trace lines as the box does; they go nowhere here,
  // and the results to the terminal.
  std::fflush(stdout);
  int results = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  std::ofstream out("/proc/self/fd/" + std::to_string(results));

  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter(isatty(results) ? benchmark::ConsoleReporter::OO_Defaults
                                                       : benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&out);
  reporter.SetErrorStream(&out);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  boxq::remove(41);
  boxq::remove(50);
  box::set_root("/");
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
  return 0;
}
