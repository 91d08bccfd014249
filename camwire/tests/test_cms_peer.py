"""camwire against a fake management server over loopback: registration on
the command and status connections, every management command as the server
records it field by field, the replies as the box decodes them, and the
fault switches."""
import os
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kor_peers import FakeCms, closed_port, fixed, run_probe, wait_closed  # noqa: E402

ERR_OK = 0xF0000000
LOST = 0xF0020000
MAC = bytes.fromhex("0a1b2c3d4e5f")
DEVTYPE = 2002
FW = 0x20105
BASE = ["mac=" + MAC.hex(), "devtype=%d" % DEVTYPE, "fw=%d" % FW, "recv_ms=1500", "send_ms=1500"]

# The records the probe fills (mirrored here from the test's own data).
TIME1 = [2024, 5, 5, 3, 17, 12, 34, 789]
TIME2 = [2024, 5, 5, 3, 17, 12, 35, 1]


def by_event(records, event):
    found = [r for r in records if r.get("event") == event]
    assert len(found) == 1, records
    return found[0]


def ops(records):
    return {r["op"]: r for r in records if "op" in r}


class RegistrationTest(unittest.TestCase):
    def test_registration_on_both_connections(self):
        with FakeCms() as cms:
            records, out = run_probe(["cms", cms.port] + BASE)
            login = by_event(records, "login")
            self.assertTrue(login["got"])
            self.assertEqual(login["result"], 0)
            self.assertTrue(login["same_object"])
            self.assertTrue(login["only_conn"])
            self.assertTrue(login["zero_info"])
            self.assertTrue(login["cms_view"])
            self.assertEqual(login["client_id"], cms.client_id)
            self.assertEqual(login["state"], 4)
            self.assertEqual(cms.errors, [])

            regs = cms.registrations
            self.assertEqual([(r["conn"], r["login_type"]) for r in regs], [(0, 0), (1, 3)])
            self.assertEqual([r["c_id"] for r in regs], [0, cms.client_id])
            for r in regs:
                self.assertEqual(r["size"], 36)
                # The MAC block deciphers with that connection's own key.
                self.assertEqual(r["mac"], MAC + b"\0\0")
                self.assertEqual((r["device_type"], r["firmware_ver"]), (DEVTYPE, FW))
            self.assertNotEqual(regs[0]["key"], regs[1]["key"])
            self.assertNotEqual(regs[0]["mac_cipher"], regs[1]["mac_cipher"])
            self.assertNotEqual(regs[0]["mac_cipher"], MAC + b"\0\0")
            disc = by_event(records, "disconnect")
            self.assertLess(disc["elapsed_ms"], 2000)
            self.assertEqual(disc["fds_after"], disc["fds_before"])
            self.assertTrue(wait_closed(cms))


class CommandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cms = FakeCms(errors={1797: 0xF0001234, 1801: 0xF0000042})
        cls.records, cls.out = run_probe(
            ["cms", cls.cms.port] + BASE +
            ["pkginfo", "pkgrec", "fwinfo", "status", "trans", "startpkg", "startpkg_long", "ackpkg", "stoppkg",
             "startfw", "ackfw", "stopfw", "gender:0", "gender:5", "time"])
        cls.ops = ops(cls.records)
        cls.cms.close()
        cls.by_cmd = {}
        for rec in cls.cms.records:
            cls.by_cmd.setdefault(rec["cmd_id"], []).append(rec)

    def test_every_request_carries_the_client_id_on_the_command_connection(self):
        self.assertEqual(self.cms.errors, [])
        self.assertEqual([r["cmd_id"] for r in self.cms.records],
                         [1794, 1794, 1798, 1793, 1802, 1795, 1795, 1796, 1797, 1799, 1801, 1800, 1803, 1803, 1805])
        for r in self.cms.records:
            self.assertEqual((r["conn"], r["c_id"]), (0, self.cms.client_id), r)

    def test_package_information(self):
        pkg = self.cms.package
        info = self.ops["pkginfo"]
        self.assertEqual(info["result"], ERR_OK)
        self.assertEqual(info["name"], pkg["name"])
        self.assertEqual((info["type"], info["ver"], info["size"], info["count"], info["id"]),
                         (pkg["type"], pkg["ver"], pkg["size"], 2, pkg["id"]))
        rec = self.ops["pkgrec"]
        self.assertEqual(rec["result"], ERR_OK)
        self.assertEqual(rec["size"], 108 + 2 * 276)
        self.assertEqual((rec["count"], rec["rep_id"]), (2, 1794))
        expect = [{"path": p, "size": s, "time": t, "millitm": ms, "timezone": tz, "dstflag": dst}
                  for p, s, (t, ms, tz, dst) in pkg["files"]]
        self.assertEqual(rec["files"], expect)
        self.assertEqual([r["size"] for r in self.by_cmd[1794]], [16, 16])

    def test_firmware_information(self):
        fw = self.ops["fwinfo"]
        exp = self.cms.firmware
        self.assertEqual(fw["result"], ERR_OK)
        self.assertEqual((fw["path"], fw["len"], fw["crc"], fw["ver"]), (exp["path"], exp["len"], exp["crc"],
                                                                         exp["ver"]))
        self.assertEqual(self.by_cmd[1798][0]["size"], 16)

    def test_status_report(self):
        rep = self.ops["status"]
        self.assertEqual(rep["result"], ERR_OK)
        # The header of the caller's record is rewritten whatever it held.
        self.assertEqual((rep["h_sync"], rep["h_size"], rep["h_cmd"], rep["h_cid"]),
                         (int.from_bytes(b"kOrV", "little"), 520, 1793, self.cms.client_id))
        rec = self.by_cmd[1793][0]
        self.assertEqual(rec["size"], 520)
        f = rec["fields"]
        self.assertEqual(f["mac_addr"], MAC + b"\0\0")
        self.assertEqual(f["device_type"], DEVTYPE)
        self.assertEqual(f["device_name"], fixed("Lobby-Screen-3", 32))
        self.assertEqual(f["firmware_ver"], FW)
        self.assertEqual(f["ip6_address"], bytes(i * 17 for i in range(16)))
        self.assertEqual(f["ip4_address"], 0x0100007F)
        self.assertEqual(f["device_time"], TIME1)
        self.assertEqual((f["cur_status"], f["left_space_low"], f["left_space_high"]), (3, 0x89ABCDEF, 2))
        self.assertEqual(f["playing_package_name"], fixed("Spring-Campaign", 64))
        self.assertEqual((f["playing_package_unique_id"], f["playing_package_ver"]), (4711, 7))
        self.assertEqual(f["playing_file_name"], fixed("clip-01.mp4", 64))
        self.assertEqual(f["video_output_type"], [4, 18, 0, 0])
        self.assertEqual((f["unsupport_func_mask"], f["extra_func_mask"], f["extra_status_mask"]), (0x10, 0x20, 0x30))
        self.assertEqual(f["device_time2"], TIME2)
        self.assertEqual(f["playing_relative_path"], fixed("Loop_Video/clip-01.mp4", 64))
        self.assertEqual(f["reserved"], b"\0" * 164)

    def test_transfer_status_report(self):
        self.assertEqual(self.ops["trans"]["result"], ERR_OK)
        rec = self.by_cmd[1802][0]
        self.assertEqual(rec["size"], 632)
        f = rec["fields"]
        self.assertEqual(f["mac_addr"], MAC + b"\0\0")
        self.assertEqual(f["package_type"], 1)
        self.assertEqual(f["package_name"], fixed("Spring-Campaign", 64))
        self.assertEqual(f["file_relative_path"], fixed("zone1/content.xml", 260))
        self.assertEqual((f["file_size"], f["trans_total_size"], f["transed_size"], f["completedPercent"],
                          f["trans_speed"], f["errNo"], f["totalCompletedPercent"], f["trans_id"]),
                         (98765, 5000000, 2500000, 50, 1200, 0, 25, 0x7788))

    def test_transfer_commands(self):
        start, long_start = self.by_cmd[1795]
        self.assertEqual(start["size"], 352)
        self.assertEqual(start["fields"], {"package_name": fixed("Spring-Campaign", 64), "package_unique_id": 4711,
                                           "file_relative_path": fixed("Scenario/a/mv210.xml", 260),
                                           "trans_start_offset": 4096, "trans_id": 0x1001})
        # Texts longer than their fields fill them, with no terminator.
        self.assertEqual(long_start["fields"]["package_name"], b"N" * 64)
        self.assertEqual(long_start["fields"]["file_relative_path"], b"p" * 260)
        self.assertEqual(self.by_cmd[1796][0]["fields"], {"serial": 17, "trans_id": 0x1001})
        self.assertEqual(self.by_cmd[1796][0]["size"], 24)
        self.assertEqual(self.by_cmd[1797][0]["fields"], {"trans_id": 0x1001})
        self.assertEqual(self.by_cmd[1797][0]["size"], 20)
        fw = self.by_cmd[1799][0]
        self.assertEqual(fw["size"], 284)
        self.assertEqual(fw["fields"], {"file_path": fixed("fw/UpdateFile-MV210-V2.1", 260),
                                        "trans_start_offset": 65536, "trans_id": 0x2002})
        self.assertEqual((self.by_cmd[1801][0]["size"], self.by_cmd[1801][0]["fields"]),
                         (24, {"serial": 3, "trans_id": 0x2002}))
        self.assertEqual((self.by_cmd[1800][0]["size"], self.by_cmd[1800][0]["fields"]), (20, {"trans_id": 0x2002}))
        # Results: the server's word, passed through unchanged.
        expect = {"startpkg": ERR_OK, "startpkg_long": ERR_OK, "ackpkg": ERR_OK, "stoppkg": 0xF0001234,
                  "startfw": ERR_OK, "ackfw": 0xF0000042, "stopfw": ERR_OK}
        self.assertEqual({k: self.ops[k]["result"] for k in expect}, expect)

    def test_gender_age_reports(self):
        empty, five = self.by_cmd[1803]
        self.assertEqual((empty["size"], five["size"]), (936, 941))
        self.assertEqual(empty["snapshot"], b"")
        self.assertEqual(five["snapshot"], bytes((i * 7 + 1) & 0xFF for i in range(5)))
        f = five["fields"]
        self.assertEqual(f["mac_addr"], MAC + b"\0\0")
        self.assertEqual(f["reserved"], b"\0" * 128)
        self.assertEqual(f["DEVICE_ID"], fixed("box-42", 40))
        self.assertEqual((f["CAMERA_ID"], f["ATTENTION_TIME"], f["AgeStep"], f["AgeLevel"], f["GENDER"]),
                         (2, 1500, 5, 6, 1))
        self.assertEqual((f["TIME_START"], f["TIME_END"], f["LOCAL_TIME"], f["REMOTE_TIME"]),
                         (TIME1, TIME2, TIME1, TIME2))
        self.assertEqual(f["AgeProbability"], [i * 3 for i in range(20)])
        self.assertEqual(f["NOTE"], fixed("watching", 500))
        self.assertEqual((f["SNAPSHOT_TYPE"], f["SNAPSHOT_SIZE"], f["SNAPSHOT_WIDTH"], f["SNAPSHOT_HEIGHT"]),
                         (1, 5, 64, 48))
        self.assertEqual((f["FACE_LOCATION_X"], f["FACE_LOCATION_Y"], f["FACE_WIDTH"], f["FACE_HEIGHT"]),
                         (10, 11, 12, 13))
        self.assertEqual((f["FILE_NAME"], f["DST"]), (fixed("snap.jpg", 50), 1))
        self.assertEqual(self.ops["gender:0"]["result"], ERR_OK)

    def test_server_time(self):
        t = self.ops["time"]
        self.assertEqual(t["result"], ERR_OK)
        self.assertEqual((t["time"], t["millitm"], t["timezone"], t["dstflag"]), self.cms.server_time)
        rec = self.by_cmd[1805][0]
        self.assertEqual(rec["size"], 80)
        self.assertEqual(rec["fields"]["reserved"], b"\0" * 64)


class FaultTest(unittest.TestCase):
    HANDSHAKE = {
        "bad_sync": "Invalid INIT_IDENTIFY: sync error",
        "wrong_reply_id": "Login failed.Err: 0xf0020000",
        "login_error": "Login failed.Err: 0xf0000009",
        "mid_close": "Recv REP_GET_VERSION Failed",
        "silence": "Recv SVR INIT_IDENTIFY failed",
    }

    def test_handshake_faults_end_in_login_result_1(self):
        for fault, line in self.HANDSHAKE.items():
            with self.subTest(fault=fault), FakeCms(fault=fault) as cms:
                records, out = run_probe(["cms", cms.port] + BASE, timeout=30)
                login = by_event(records, "login")
                self.assertTrue(login["got"])
                self.assertEqual(login["result"], 1)
                self.assertIn(line, out)
                self.assertIn("Create command connection failed", out)
                self.assertLess(by_event(records, "disconnect")["elapsed_ms"], 1000)
                self.assertTrue(wait_closed(cms), fault)
                disc = by_event(records, "disconnect")
                self.assertEqual(disc["fds_after"], disc["fds_before"], fault)

    def test_refused_connection(self):
        records, out = run_probe(["cms", closed_port()] + BASE)
        self.assertEqual(by_event(records, "login")["result"], 1)
        self.assertIn("connect error", out)

    def test_reply_faults_are_lost_links(self):
        cases = {
            "huge_length": ("pkgrec", "out of range"),
            "short_reply": ("pkgrec", None),
            "count_mismatch": ("pkgrec", "does not hold its 5 files"),
            "reply_silence": ("time", None),
        }
        for fault, (op, line) in cases.items():
            with self.subTest(fault=fault), FakeCms(fault=fault) as cms:
                records, out = run_probe(["cms", cms.port] + BASE + [op], timeout=30)
                self.assertEqual(by_event(records, "login")["result"], 0)
                res = ops(records)[op]
                self.assertEqual(res["result"], LOST)
                if op == "pkgrec":
                    self.assertFalse(res["record"])
                    self.assertEqual(res["size"], 0)
                if line:
                    self.assertIn(line, out)
                if fault == "reply_silence":
                    self.assertGreaterEqual(res["elapsed_ms"], 1400)
                self.assertLess(res["elapsed_ms"], 5000)

    def test_count_mismatch_leaves_the_outputs_alone(self):
        with FakeCms(fault="count_mismatch") as cms:
            records, _ = run_probe(["cms", cms.port] + BASE + ["pkginfo"])
            res = ops(records)["pkginfo"]
            self.assertEqual(res["result"], LOST)
            self.assertEqual(res["name"], "")
            self.assertEqual((res["type"], res["ver"], res["count"], res["id"], res["size"]),
                             (0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, -1))

    def test_bad_port(self):
        records, out = run_probe(["cms", 0] + BASE)
        login = by_event(records, "login")
        self.assertEqual(login["result"], 1)
        self.assertTrue(login["zero_info"])
        self.assertIn("Invalid Command Port Range : 0", out)


class OutOfStepTest(unittest.TestCase):
    OTHERS = ["pkginfo", "fwinfo", "status", "trans", "startpkg", "ackpkg", "stoppkg", "startfw", "ackfw", "time"]

    def results(self, records):
        return [(r["op"], r["result"]) for r in records if "op" in r and "result" in r]

    def link_lost(self, records):
        """The status thread reports the shut-down link once."""
        waited = [r for r in records if r.get("op", "").startswith("wait_event")]
        self.assertEqual([w["ok"] for w in waited], [True])
        self.assertEqual([r["type"] for r in records if r.get("cb") == "event"], [0x80B1])

    def test_refused_package_reply_and_ten_commands_after_it(self):
        # 16,836,108 bytes of package information, more than camwire takes:
        # none of the ten commands after it reads the rest as its reply.
        with FakeCms(fault="big_package", errors={1797: 0xF0001234}) as cms:
            # A long receive time-out: the lost link comes from the refused reply.
            records, out = run_probe(["cms", cms.port] + BASE + ["recv_ms=30000", "pkgrec"] + self.OTHERS +
                                     ["wait_event:0x80B1"], timeout=60)
            self.link_lost(records)
            self.assertEqual(self.results(records), [(op, LOST) for op in ["pkgrec"] + self.OTHERS])
            got = ops(records)
            self.assertFalse(got["pkgrec"]["record"])
            self.assertEqual(got["time"]["time"], 0)
            self.assertEqual(got["pkginfo"]["count"], 0xAAAA)
            self.assertIn("Package information size 16836108 out of range", out)
            self.assertIn("out of step", out)
            self.assertEqual([r["cmd_id"] for r in cms.records], [1794])

    def test_late_reply_is_never_the_next_answer(self):
        # The server-time reply comes 1.5 s late at a 1000 ms receive
        # time-out; the four calls after it fail at once instead of taking it.
        with FakeCms(fault="late_time", errors={1797: 0xF0001234, 1801: 0xF0000042}) as cms:
            records, out = run_probe(["cms", cms.port] + BASE + ["recv_ms=1000", "time", "fwinfo", "stoppkg", "ackfw",
                                                               "pkginfo", "wait_event:0x80B1"])
            self.link_lost(records)
            self.assertEqual(self.results(records),
                             [("time", LOST), ("fwinfo", LOST), ("stoppkg", LOST), ("ackfw", LOST), ("pkginfo", LOST)])
            res = [r for r in records if "op" in r and "result" in r]
            self.assertEqual(res[0]["time"], 0)
            self.assertGreaterEqual(res[0]["elapsed_ms"], 950)
            for r in res[1:]:
                self.assertLess(r["elapsed_ms"], 100, r)
            self.assertEqual([r["cmd_id"] for r in cms.records], [1805])


class PushTest(unittest.TestCase):
    """The server's orders on the status connection, the keep-alive and the
    lost link, as the management agent's EventCallback receives them."""
    KEEP_ALIVE, LINK_LOST = 0x80B2, 0x80B1

    @staticmethod
    def registered(cms):
        return len(cms.registrations) >= 2

    def test_orders_arrive_whole_and_keep_alive_is_answered(self):
        package = struct.pack("<I", 4711) + fixed("Spring-Campaign", 64) + bytes(100)
        name = fixed("Lobby-Screen-4", 64)
        block = bytes((i * 13) & 0xFF for i in range(3000))
        pushed = [(0x10001, package), (0x10007, name), (0x10005, block), (self.KEEP_ALIVE, b"")]
        with FakeCms() as cms:
            def push():
                if not self.registered(cms):
                    return False
                for sta_type, payload in pushed:
                    cms.push(sta_type, payload)
                return True
            records, out = run_probe(["cms", cms.port] + BASE + ["recv_ms=30000", "wait_event:%d" % self.KEEP_ALIVE],
                                     when=push)
            events = [r for r in records if r.get("cb") == "event"]
            self.assertEqual([e["type"] for e in events], [t for t, _ in pushed])
            for e, (sta_type, payload) in zip(events, pushed):
                self.assertEqual(bytes.fromhex(e["hex"]),
                                 struct.pack("<4sIII", b"KoRv", 16 + len(payload), sta_type, cms.client_id) + payload)
                self.assertEqual((e["len"], e["cam"]), (16 + len(payload), 0))
            for t in ("10001", "10007", "80b2"):
                self.assertIn("STA Type: %s" % t, out)
            # File data is never logged.
            self.assertNotIn("STA Type: 10005", out)
            answers = [r for r in cms.records if r["cmd_id"] == 193]
            self.assertEqual([(a["conn"], a["size"], a["c_id"]) for a in answers], [(0, 16, cms.client_id)])
            self.assertEqual(cms.errors, [])

    def test_lost_link(self):
        # Both connections closed by the server: exactly one 0x80B1, and the
        # commands after it fail. An oversized push ends the link as well.
        def drop(cms):
            cms.drop_links()
        def oversized(cms):
            cms.push(0, raw=struct.pack("<4sIII", b"KoRv", (16 << 20) + 1, 0x10005, cms.client_id))
        for name, act in (("dropped", drop), ("oversized", oversized)):
            with self.subTest(case=name), FakeCms() as cms:
                def when(c=cms, a=act):
                    if not self.registered(c):
                        return False
                    a(c)
                    return True
                records, out = run_probe(["cms", cms.port] + BASE + ["recv_ms=30000", "wait_event:%d" % self.LINK_LOST,
                                                                   "count"], when=when)
                waited, count = [r for r in records if "op" in r]
                self.assertTrue(waited["ok"])
                self.assertEqual(count["events"], {str(self.LINK_LOST): 1})
                if name == "oversized":
                    self.assertIn("STA message of 16777217 bytes over limit", out)

    def test_no_link_lost_after_disconnect(self):
        with FakeCms() as cms:
            records, _ = run_probe(["cms", cms.port] + BASE + ["recv_ms=30000", "disc", "count"])
            self.assertEqual([r for r in records if "op" in r][1]["events"], {})


if __name__ == "__main__":
    unittest.main(verbosity=2)
