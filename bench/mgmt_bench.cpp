// The management link's request-reply exchange (the bridge's send and
// reply wait against the agent's dispatcher answering with its
// not-connected reply, two threads over loopback) against a plain UDP
// ping-pong of the same 952- and 304-byte datagrams. The programs' log and
// syslog lines go to /dev/null, the results to the original standard output.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "cms_ipc.h"
#include "mgmt_log.h"

namespace {

int Udp(uint16_t* port) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return s;
}

void ConnectTo(int s, uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

void BM_BridgeExchange(benchmark::State& state) {
  g_cmd_socket = CmsIpcOpenSocket(0, 0, 0);
  g_cms_ports.agent = CmsIpcBoundPort(g_cmd_socket);
  g_rep_socket = CmsIpcOpenSocket(0, g_cms_ports.agent, 0);
  g_cms_ports.reply = CmsIpcBoundPort(g_rep_socket);
  std::thread agent([] {
    for (;;) {
      CMS_MSG_BLOCK_CMD req;
      if (!RecvCmdMsg(req) || req.cmd == CMS_IPC_CMD_EXIT) return;
      SendNotConnectedRepMsg(req.cmd, req.cmd_serial);
    }
  });
  uint32_t serial = 0;
  for (auto _ : state) {
    CMS_MSG_BLOCK_CMD req;
    req.cmd = CMS_IPC_CMD_REPORT_STATUS;
    req.cmd_serial = ++serial;
    SendCmdMsg(req);
    CMS_MSG_BLOCK_REP rep;
    if (!RecvRepMsg(rep, serial) || rep.u.report_status_rep.vs_error != CMS_VS_NOT_CONNECTED) {
      state.SkipWithError("no reply");
      break;
    }
  }
  CMS_MSG_BLOCK_CMD stop;
  stop.cmd = CMS_IPC_CMD_EXIT;
  // The agent takes its own exit request from its own port only.
  sockaddr_in self = {};
  self.sin_family = AF_INET;
  self.sin_port = htons(g_cms_ports.agent);
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(g_cmd_socket, &stop, sizeof stop, 0, reinterpret_cast<sockaddr*>(&self), sizeof self);
  agent.join();
  close(g_cmd_socket);
  close(g_rep_socket);
  g_cmd_socket = g_rep_socket = -1;
}
BENCHMARK(BM_BridgeExchange)->UseRealTime();

void BM_PlainUdpPingPong(benchmark::State& state) {
  uint16_t server_port = 0;
  uint16_t client_port = 0;
  int server = Udp(&server_port);
  int client = Udp(&client_port);
  ConnectTo(client, server_port);
  std::thread peer([server, client_port] {
    unsigned char in[952];
    unsigned char out[304] = {};
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(client_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (;;) {
      ssize_t n = recv(server, in, sizeof in, 0);
      if (n != static_cast<ssize_t>(sizeof in) || in[0] == 0xFF) return;
      sendto(server, out, sizeof out, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  });
  unsigned char req[952] = {};
  unsigned char rep[304];
  for (auto _ : state) {
    send(client, req, sizeof req, 0);
    if (recv(client, rep, sizeof rep, 0) != static_cast<ssize_t>(sizeof rep)) {
      state.SkipWithError("no reply");
      break;
    }
  }
  req[0] = 0xFF;
  send(client, req, sizeof req, 0);
  peer.join();
  close(server);
  close(client);
}
BENCHMARK(BM_PlainUdpPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The programs' lines go to /dev/null; the results to the original output.
  int results_fd = dup(1);
  std::fflush(stdout);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  MgmtSyslogToFile("/dev/null");
  std::ofstream results("/dev/fd/" + std::to_string(results_fd));
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&results);
  reporter.SetErrorStream(&results);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
