// The loopback link's own steps in process, on ports the system picks: the
// bridge's reply wait (a late reply skipped, no agent, the exit flag, the
// time limit) and what each receiver drops.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cms_ipc.h"
#include "mgmt_log.h"

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A failed ASSERT here ends only this helper; the calling test is marked failed but runs on.
void SendTo(int s, const void* data, size_t n, uint16_t port) {
  sockaddr_in to = Loopback(port);
  ASSERT_EQ(sendto(s, data, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), static_cast<ssize_t>(n));
}

// The steady clock keeps the measured time free of changes to the system clock.
double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The bridge's two sockets and a socket standing for the agent, each on a
// port the system picked.
class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    MgmtSyslogToFile("/dev/null");
    // The agent's socket comes first because its port has to be known before the reply socket is
    // opened with it.
    agent_ = CmsIpcOpenSocket(0, 0, 0);
    ASSERT_GE(agent_, 0);
    g_cms_ports.agent = CmsIpcBoundPort(agent_);
    g_rep_socket = CmsIpcOpenSocket(0, g_cms_ports.agent, 0);
    // The last argument is a size in whole status blocks; the burst test below needs 40 of them to
    // be held at once.
    g_sta_socket = CmsIpcOpenSocket(0, 0, CMS_IPC_STATUS_BLOCKS_HELD * static_cast<int>(sizeof(CMS_MSG_BLOCK_STA)));
    ASSERT_GE(g_rep_socket, 0);
    ASSERT_GE(g_sta_socket, 0);
    g_cms_ports.reply = CmsIpcBoundPort(g_rep_socket);
    g_cms_ports.status = CmsIpcBoundPort(g_sta_socket);
    // A test may have shortened the wait, and TearDown does not restore it, so it is set afresh
    // here.
    CmsIpcSetReplyWait(CMS_IPC_REPLY_WAIT_MS);
    CmsIpcSetAbortFlag(nullptr);
  }
  void TearDown() override {
    // A test that closed its agent socket has set it to -1, which keeps the same descriptor number
    // from being closed twice.
    for (int* s : {&agent_, &g_rep_socket, &g_sta_socket}) {
      if (*s >= 0) close(*s);
      *s = -1;
    }
    g_cms_ports = CmsIpcPorts();
    // The flag may point at a local variable of the finished test, so the pointer must not stay
    // behind.
    CmsIpcSetAbortFlag(nullptr);
  }

  void Reply(uint32_t serial, bool success) {
    CMS_MSG_BLOCK_REP rep;
    rep.cmd_serial = serial;
    rep.cmd = CMS_IPC_CMD_REPORT_STATUS;
    rep.cmd_result = CMS_IPC_RESULT_OK;
    rep.u.report_status_rep.success = success;
    SendTo(agent_, &rep, sizeof rep, g_cms_ports.reply);
  }

  int agent_ = -1;
};

TEST_F(Link, ALateReplyIsSkippedAndTheAwaitedOneTaken) {
  Reply(6, false);  // the answer to an earlier request that gave up
  Reply(7, true);
  CMS_MSG_BLOCK_REP rep;
  // The block with serial 6 is first in the queue, so the wait has to read past it. The two
  // replies differ in their success value, which would show up a mix-up.
  ASSERT_TRUE(RecvRepMsg(rep, 7));
  EXPECT_EQ(rep.cmd_serial, 7u);
  EXPECT_TRUE(rep.u.report_status_rep.success);
}

TEST_F(Link, WithNoAgentARequestFailsAtOnce) {
  // With the agent's socket closed nothing is bound to its port, and the wait has to end within
  // half a second.
  close(agent_);
  agent_ = -1;
  CMS_MSG_BLOCK_CMD req;
  req.cmd = CMS_IPC_CMD_REPORT_STATUS;
  req.cmd_serial = 1;
  auto t0 = std::chrono::steady_clock::now();
  SendCmdMsg(req);
  CMS_MSG_BLOCK_REP rep;
  EXPECT_FALSE(RecvRepMsg(rep, 1));
  EXPECT_LT(Seconds(t0), 0.5);
}

TEST_F(Link, TheExitFlagAndTheTimeLimitEndTheWait) {
  std::atomic<bool> stop{false};
  CmsIpcSetAbortFlag(&stop);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.store(true);
  });
  auto t0 = std::chrono::steady_clock::now();
  CMS_MSG_BLOCK_REP rep;
  EXPECT_FALSE(RecvRepMsg(rep, 1));
  // The thread holds a reference to the local flag, so it must end before the flag goes out of
  // scope.
  setter.join();
  // The flag is raised after about 200 ms, which leaves the wait 150 ms to notice it.
  EXPECT_LT(Seconds(t0), 0.2 + 0.15);

  // The flag is still true and would end the next wait at once, hiding the time limit.
  CmsIpcSetAbortFlag(nullptr);
  CmsIpcSetReplyWait(300);
  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(RecvRepMsg(rep, 1));
  // The lower bound sits 10 ms under the 300 ms limit to allow for timer rounding.
  EXPECT_GE(Seconds(t0), 0.29);
  EXPECT_LT(Seconds(t0), 0.6);
}

TEST_F(Link, TheStatusSocketTakesTheAgentAndItsOwnExitOnly) {
  // This socket has a port of its own, which is neither the agent's nor the status socket's.
  int stranger = CmsIpcOpenSocket(0, 0, 0);
  ASSERT_GE(stranger, 0);
  CMS_MSG_BLOCK_STA sta;
  sta.sta_type = CMS_IPC_STA_SHOULD_REBOOT;
  SendTo(stranger, &sta, sizeof sta, g_cms_ports.status);  // any local process could order a reboot
  sta.sta_type = CMS_IPC_STA_EXIT;
  SendTo(stranger, &sta, sizeof sta, g_cms_ports.status);
  sta.sta_type = CMS_IPC_STA_SHOULD_REBOOT;
  SendTo(g_sta_socket, &sta, sizeof sta, g_cms_ports.status);  // only the exit may come from the own port
  // The right sender, but one byte short of a whole block.
  SendTo(agent_, &sta, sizeof sta - 1, g_cms_ports.status);
  // The right sender and size, but a message type other than the 3 of a status block.
  sta.msg_type = 2;
  SendTo(agent_, &sta, sizeof sta, g_cms_ports.status);
  sta.msg_type = 3;
  sta.sta_type = CMS_IPC_STA_CMS_CONNECTED;
  SendTo(agent_, &sta, sizeof sta, g_cms_ports.status);
  sta.sta_type = CMS_IPC_STA_EXIT;
  SendTo(g_sta_socket, &sta, sizeof sta, g_cms_ports.status);
  close(stranger);

  CMS_MSG_BLOCK_STA got;
  // Seven blocks were sent and five of them must be dropped. The connected event and the exit,
  // sent last, are therefore the first two that come out.
  ASSERT_TRUE(RecvStaMsg(got));
  EXPECT_EQ(got.sta_type, CMS_IPC_STA_CMS_CONNECTED);
  ASSERT_TRUE(RecvStaMsg(got));
  EXPECT_EQ(got.sta_type, CMS_IPC_STA_EXIT);
}

TEST_F(Link, TheStatusSocketHoldsABurstOf40Blocks) {
  CMS_MSG_BLOCK_STA sta;
  // All 40 blocks are sent before the first is read, so they have to wait in the socket together.
  // A datagram that finds no room is dropped, and the numbered names would show the gap.
  for (uint32_t i = 0; i < 40; ++i) {
    sta.sta_type = CMS_IPC_STA_SET_DEVICE_NAME;
    std::snprintf(sta.u.set_device_name_data.device_name, 33, "%u", i);
    SendTo(agent_, &sta, sizeof sta, g_cms_ports.status);
  }
  for (uint32_t i = 0; i < 40; ++i) {
    CMS_MSG_BLOCK_STA got;
    ASSERT_TRUE(RecvStaMsg(got)) << i;
    EXPECT_EQ(std::to_string(i), got.u.set_device_name_data.device_name);
  }
}

TEST(Mac, AnInterfaceWithoutOneGivesZeros) {
  uint8_t mac[8];
  // The 0xAA filling proves that the zeros checked afterwards were written by the call.
  std::memset(mac, 0xAA, sizeof mac);
  EXPECT_FALSE(CmsIpcReadMac("no-such-if0", mac, sizeof mac));
  for (uint8_t b : mac) EXPECT_EQ(b, 0);
  std::memset(mac, 0xAA, sizeof mac);
  // The loopback interface exists, so the call succeeds, yet its hardware address is all zeros.
  EXPECT_TRUE(CmsIpcReadMac("lo", mac, sizeof mac));
  for (uint8_t b : mac) EXPECT_EQ(b, 0);
}

}  // namespace
