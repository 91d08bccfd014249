// Video frames through camwire's data connection over loopback, against a
// plain bulk receive loop of the same bytes over loopback, in the same run.
//
// A small device of our own (greeting, version, login, capability query,
// the data connection and its start commands) writes prepared packets as
// fast as its socket takes them; camwire's data thread hands each frame to
// a callback that counts the bytes. Counters: frames, how often the frame
// buffer's address changed (0: every frame was delivered from one reused
// buffer, uncopied), and the growth of the resident size across the run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "IPCamX.h"
#include "KorXConnection.h"
#include "KorXObject.h"
#include "korx_stream.h"
#include "korx_wire.h"

namespace {

long RssKb() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  long pages = 0;
  long resident = 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool RecvAll(int s, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t got = recv(s, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool SendAll(int s, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t sent = send(s, p, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

int Listen(uint16_t& port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  listen(s, 8);
  socklen_t len = sizeof(a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return s;
}

// Back-to-back packets of one frame size: non-key frames with serial 0,
// which the data thread takes after any serial.
std::vector<uint8_t> PreparePackets(size_t frame, size_t total) {
  const size_t packet = sizeof(korx::kor_ps_stream_header2) + frame;
  const size_t count = total / packet > 0 ? total / packet : 1;
  std::vector<uint8_t> buf(count * packet);
  for (size_t i = 0; i < count; ++i) {
    korx::kor_ps_stream_header2 h;
    std::memset(&h, 0, sizeof(h));
    h.h.sync = korx::kSyncStream;
    h.h.size = static_cast<uint32_t>(packet);
    h.h.stream_data_type = korx::SDT_H264_VIDEO;
    h.video_format = 2;
    h.vop_type = 1;
    uint8_t* p = buf.data() + i * packet;
    std::memcpy(p, &h, sizeof(h));
    for (size_t j = 0; j < frame; j += 4096) p[sizeof(h) + j] = static_cast<uint8_t>(i + j);
  }
  return buf;
}

// Writes `packets` again and again on `s` until the peer goes or `stop`.
void Pump(int s, const std::vector<uint8_t>& packets, const std::atomic<bool>& stop) {
  while (!stop.load(std::memory_order_relaxed) && SendAll(s, packets.data(), packets.size())) {
  }
}

// The device: the handshake of every connection, the command replies the
// streaming start needs, and the stream on the data connection.
class Device {
 public:
  explicit Device(const std::vector<uint8_t>& packets) : packets_(packets) {
    listener_ = Listen(port_);
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~Device() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    accept_.join();
    for (std::thread& t : conns_) t.join();
  }
  uint16_t port() const { return port_; }

 private:
  void AcceptLoop() {
    for (;;) {
      const int c = accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      conns_.emplace_back([this, c] {
        Serve(c);
        close(c);
      });
    }
  }

  void Serve(int c) {
    const initially_identify_blob greet = {korx::kSyncReply, 16, 1203, 0x20005};
    if (!SendAll(c, &greet, sizeof(greet))) return;
    command_header_stru h;
    if (!RecvAll(c, &h, sizeof(h))) return;
    uint8_t version[36] = {};
    const reply_header_stru vh = {korx::kSyncReply, 36, korx::CMD_GET_VERSION, 0};
    std::memcpy(version, &vh, sizeof(vh));
    if (!SendAll(c, version, sizeof(version))) return;
    uint8_t login[88];
    if (!RecvAll(c, login, sizeof(login))) return;
    uint32_t type;
    std::memcpy(&type, login + 84, 4);
    const rep_result_stru ok = {{korx::kSyncReply, 20, korx::CMD_LOGIN, 7}, ERR_OK};
    if (!SendAll(c, &ok, sizeof(ok))) return;
    if (type == korx::LOGIN_TYPE_DATA) {
      std::vector<uint8_t> head(sizeof(korx::video_server_saved_file_header_stru2), 0);
      if (!SendAll(c, head.data(), head.size())) return;
      while (!flowing_ && !stop_) std::this_thread::yield();
      Pump(c, packets_, stop_);
      return;
    }
    std::vector<uint8_t> body;
    while (RecvAll(c, &h, sizeof(h))) {
      body.resize(h.size - sizeof(h));
      if (!RecvAll(c, body.data(), body.size())) return;
      std::vector<uint8_t> rep(h.cmd_id == korx::CMD_QUERY_CAPABILITIES2 ? 2664u
                               : h.cmd_id == korx::CMD_CONNECT_VIDEO_STREAM ? 24u
                                                                            : 20u,
                               0);
      const reply_header_stru rh = {korx::kSyncReply, static_cast<uint32_t>(rep.size()), h.cmd_id, 7};
      std::memcpy(rep.data(), &rh, sizeof(rh));
      if (rep.size() == 20) {
        const uint32_t word = ERR_OK;
        std::memcpy(rep.data() + 16, &word, 4);
      }
      if (!SendAll(c, rep.data(), rep.size())) return;
      if (h.cmd_id == korx::CMD_SET_TRANSMITTED_CAMERA) flowing_ = true;
    }
  }

  struct initially_identify_blob {
    uint32_t sync, size, dev_id, version;
  };

  const std::vector<uint8_t>& packets_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> flowing_{false};
  std::thread accept_;
  std::vector<std::thread> conns_;
};

class Counter : public CIPCamXObjectCallback {
 public:
  void VideoRawCallback(PVR_CODE_CALLBACK_INFO p, void*) override {
    if (p->pData != last_) {
      if (last_ != nullptr) moves_.fetch_add(1, std::memory_order_relaxed);
      last_ = p->pData;
    }
    bytes_.fetch_add(p->ulDataLength, std::memory_order_release);
    frames_.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<uint64_t> bytes_{0};
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> moves_{0};

 private:
  void* last_ = nullptr;
};

void WaitFor(const std::atomic<uint64_t>& value, uint64_t target) {
  while (value.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

constexpr size_t kPrepared = 8u << 20;

size_t Batch(size_t frame) { return frame >= (1u << 20) ? 64 : 1024; }

// Sends this process's standard output to /dev/null while it lives: camwire
// logs each connect step, which is not part of the figures.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

void StreamThroughCamwire(benchmark::State& state, KorXConnection& conn, Counter& counter, uint16_t port,
                          size_t frame) {
  if (conn.Connect("127.0.0.1", port, "u", "p", 0, false, 600000, 600000, 5000) != IPCAMX_LOGIN_OK ||
      conn.StartStreaming(37, 0) != ERR_OK) {
    state.SkipWithError("the link did not come up");
    return;
  }
  WaitFor(counter.frames_, 16);  // the buffer has grown to the frame size
  const long rss_start = RssKb();
  const uint64_t frames_start = counter.frames_.load();
  uint64_t target = counter.bytes_.load();
  for (auto _ : state) {
    target += Batch(frame) * frame;
    WaitFor(counter.bytes_, target);
  }
  const long rss_end = RssKb();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Batch(frame) * frame));
  state.counters["frames"] = static_cast<double>(counter.frames_.load() - frames_start);
  state.counters["buffer_moves"] = static_cast<double>(counter.moves_.load());
  state.counters["rss_growth_kb"] = static_cast<double>(rss_end - rss_start);
}

void BM_CamwireDataConnection(benchmark::State& state) {
  const size_t frame = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> packets = PreparePackets(frame, kPrepared);
  Device device(packets);
  KorXObject obj;
  Counter counter;
  QuietStdout quiet;
  KorXConnection conn(&obj);
  obj.m_pConnCtrl = &conn;
  obj.RegCallback(&counter);
  StreamThroughCamwire(state, conn, counter, device.port(), frame);
  conn.Disconnect(nullptr);
  obj.m_pConnCtrl = nullptr;
}

void BM_PlainRecvLoop(benchmark::State& state) {
  const size_t frame = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> packets = PreparePackets(frame, kPrepared);
  uint16_t port = 0;
  const int listener = Listen(port);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const int c = accept(listener, nullptr, nullptr);
    if (c < 0) return;
    Pump(c, packets, stop);
    close(c);
  });
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  std::vector<uint8_t> buf(1u << 20);
  const uint64_t per_iteration = Batch(frame) * (sizeof(korx::kor_ps_stream_header2) + frame);
  for (auto _ : state) {
    uint64_t got = 0;
    while (got < per_iteration) {
      const ssize_t n = recv(s, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      got += static_cast<uint64_t>(n);
    }
  }
  // The same payload bytes as the camwire figure, for the ratio.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Batch(frame) * frame));
  stop = true;
  shutdown(s, SHUT_RDWR);
  close(s);
  writer.join();
  close(listener);
}

}  // namespace

// 1 MiB frames: 160 x 64 = 10,240 frames; 20 KiB frames: 100 x 1024.
BENCHMARK(BM_CamwireDataConnection)->Arg(1 << 20)->Iterations(160)->UseRealTime();
BENCHMARK(BM_PlainRecvLoop)->Arg(1 << 20)->Iterations(160)->UseRealTime();
BENCHMARK(BM_CamwireDataConnection)->Arg(20 << 10)->Iterations(100)->UseRealTime();
BENCHMARK(BM_PlainRecvLoop)->Arg(20 << 10)->Iterations(100)->UseRealTime();
BENCHMARK_MAIN();
