"""The real mgmt_agent's request dispatcher with the link up, in a network
namespace of its own: each request from a fake bridge becomes one server
call, recorded field by field at the fake management server, and one reply
carrying what the server answered."""
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.environ["BOX_SOURCE_DIR"]
sys.path[:0] = [HERE, os.path.join(SRC, "tools", "tests"), os.path.join(SRC, "camwire", "tests")]
import netns  # noqa: E402

netns.enter()

import boxpeer  # noqa: E402
import cms_codec as cc  # noqa: E402
import mgmt_run  # noqa: E402
from kor_peers import FakeCms, wait_closed  # noqa: E402
from mgmt_peers import FakeBridge  # noqa: E402

CONNECTED, DISCONNECTED = cc.STA["CMS_CONNECTED"], cc.STA["CMS_DISCONNECTED"]


class Linked(unittest.TestCase):
    """A root, a fake bridge, a fake server and the agent connected to it."""

    def connect(self, **cms_args):
        self.root = boxpeer.Root()
        self.addCleanup(self.root.close)
        self.cms = FakeCms(**cms_args)
        self.addCleanup(self.cms.close)
        self.b = FakeBridge()
        self.addCleanup(self.b.close)
        self.a = mgmt_run.Program(self.root, "mgmt_agent", ["-ip", "127.0.0.1", "-port", self.cms.port])
        self.addCleanup(self.a.kill)
        self.assertIsNotNone(self.b.wait_status(CONNECTED, 10), self.a.output())

    def served(self, cmd_id):
        return [r for r in self.cms.records if r["cmd_id"] == cmd_id]


class Requests(Linked):
    def test_each_request_is_one_server_call_and_one_reply(self):
        self.connect(errors={1798: 0xF0000042})
        b = self.b

        rep = b.request(cc.CMD["GET_PKG_INFO"])
        pkg = self.cms.package
        self.assertEqual((rep["cmd_result"], rep["success"], rep["vs_error"]), (cc.RESULT_OK, True, cc.VS_OK))
        self.assertEqual(cc.cstr(rep["package_name"]).decode(), pkg["name"])
        self.assertEqual((rep["package_id"], rep["package_type"], rep["package_ver"], rep["package_size"],
                          rep["package_file_count"]),
                         (pkg["id"], pkg["type"], pkg["ver"], pkg["size"], len(pkg["files"])))

        rep = b.request(cc.CMD["REPORT_STATUS"], header=b"\xee" * 16, mac_addr=b"\x02\x00\x5e\x10\x20\x30\0\0",
                        device_type=2002, device_name=b"Hall\x80A", firmware_ver=123, cur_status=18)
        self.assertEqual((rep["success"], rep["vs_error"]), (True, cc.VS_OK))
        f = self.served(1793)[-1]["fields"]
        self.assertEqual((f["device_type"], cc.cstr(f["device_name"]), f["firmware_ver"], f["cur_status"]),
                         (2002, b"Hall\x80A", 123, 18))
        self.assertEqual(f["mac_addr"], b"\x02\x00\x5e\x10\x20\x30\0\0")

        # The server's error word is passed on.
        rep = b.request(cc.CMD["GET_FIRMWARE_INFO"])
        self.assertEqual((rep["success"], rep["vs_error"]), (False, 0xF0000042))
        self.assertEqual(rep["len"], 0)

        rep = b.request(cc.CMD["GET_SERVER_TIME"])
        t, ms, tz, dst = self.cms.server_time
        self.assertEqual((rep["success"], rep["time"], rep["millitm"], rep["timezone"], rep["dstflag"]),
                         (True, t, ms, tz, dst))
        self.assertEqual(len(self.served(1805)), 1)

        # A stop of a task that does not run: nothing to stop.
        rep = b.request(cc.CMD["STOP_DOWNLOAD_PACKAGE"], download_task_id=12)
        self.assertEqual((rep["cmd_result"], rep["success"], rep["vs_error"], rep["download_task_id"]),
                         (cc.RESULT_OK, True, cc.VS_OK, 12))
        self.assertEqual(self.served(1797), [])
        self.assertEqual(self.cms.errors, [])

    def test_firmware_information_of_a_willing_server(self):
        self.connect()
        rep = self.b.request(cc.CMD["GET_FIRMWARE_INFO"])
        fw = self.cms.firmware
        self.assertEqual((rep["success"], cc.cstr(rep["file_path_in_server"]).decode(), rep["len"], rep["crc"],
                          rep["firm_ver"]), (True, fw["path"], fw["len"], fw["crc"], fw["ver"]))

    def test_gender_age_reports_carry_what_the_snapshot_file_holds(self):
        self.connect()
        mgmt_run.write(self.root, "/tmp/face.jpg", "0123456789")
        cases = [("/tmp/face.jpg", 0xFFFFFFFF, b"0123456789"),
                 ("/tmp/face.jpg", 4, b"0123"),
                 ("/tmp/missing.jpg", 100, b""),
                 ("face.jpg", 10, b""),          # not a path of the box
                 ("/tmp/face.jpg" * 5, 10, b""),  # no end within its 50 bytes
                 ("/tmp/face.jpg", 0, b"")]
        for name, size, sent in cases:
            rep = self.b.request(cc.CMD["REPORT_GENDER_AGE"], CAMERA_ID=7, NOTE=b"note", SNAPSHOT_SIZE=size,
                                 FILE_NAME=name.encode()[:50])
            self.assertEqual((rep["success"], rep["vs_error"]), (True, cc.VS_OK), name)
            rec = self.served(1803)[-1]
            self.assertEqual(rec["fields"]["SNAPSHOT_SIZE"], len(sent), (name, size))
            self.assertEqual(rec["size"], 936 + len(sent))
            self.assertEqual(rec["snapshot"], sent)
            self.assertEqual((rec["fields"]["CAMERA_ID"], cc.cstr(rec["fields"]["NOTE"])), (7, b"note"))
        self.assertIn("Open Snapshot(/tmp/missing.jpg) fail", self.a.output())
        self.assertEqual(self.cms.errors, [])


class DownloadRequests(Linked):
    def test_a_package_task_asks_for_its_first_file_and_stops_on_request(self):
        files = [("Scenario/a/empty.txt", 0, (1, 0, 0, 0)), ("Scenario/a/mv210.xml", 1234, (1, 0, 0, 0))]
        self.connect(package={"name": "Spring", "id": 4711, "type": 2, "ver": 7, "size": 1234, "files": files})
        os.makedirs(self.root.path("/opt/download"))
        rep = self.b.request(cc.CMD["START_DOWNLOAD_PACKAGE"], package_name=b"Spring", package_id=4711,
                             download_folder=b"/opt/download/")
        self.assertEqual((rep["cmd_result"], rep["success"], rep["vs_error"]), (cc.RESULT_OK, True, cc.VS_OK))
        task = rep["download_task_id"]
        self.assertNotEqual(task, 0)
        self.assertEqual(len(self.served(1794)), 1)
        start = self.served(1795)[-1]["fields"]
        self.assertEqual((cc.cstr(start["package_name"]), start["package_unique_id"],
                          cc.cstr(start["file_relative_path"]), start["trans_start_offset"], start["trans_id"]),
                         (b"Spring", 4711, b"Scenario/a/mv210.xml", 0, task))
        # The empty file is made at once, without a transfer.
        self.assertEqual(os.path.getsize(self.root.path("/opt/download/Scenario/a/empty.txt")), 0)

        n = self.b.count()
        rep = self.b.request(cc.CMD["STOP_DOWNLOAD_PACKAGE"], download_task_id=task)
        self.assertEqual((rep["success"], rep["download_task_id"]), (True, task))
        self.assertEqual([r["fields"]["trans_id"] for r in self.served(1797)], [task])
        time.sleep(0.3)
        self.assertEqual(self.b.codes()[n:], [], "a stop the bridge asked for is not reported")

    def test_a_package_of_empty_files_finishes_at_once(self):
        files = [("a/one.txt", 0, (1, 0, 0, 0)), ("two.txt", 0, (1, 0, 0, 0))]
        self.connect(package={"name": "Void", "id": 5, "type": 2, "ver": 1, "size": 0, "files": files})
        os.makedirs(self.root.path("/opt/download"))
        n = self.b.count()
        rep = self.b.request(cc.CMD["START_DOWNLOAD_PACKAGE"], package_name=b"Void", package_id=5,
                             download_folder=b"/opt/download")
        self.assertTrue(rep["success"])
        done = self.b.wait_status(cc.STA["DOWNLOAD_PKG_FINISH"], 5, start=n)[1]
        self.assertEqual((cc.cstr(done["package_name"]), done["package_id"], cc.cstr(done["download_folder"]),
                          done["download_task_id"]), (b"Void", 5, b"/opt/download", rep["download_task_id"]))
        self.assertEqual(self.served(1795), [])
        for f in ("a/one.txt", "two.txt"):
            self.assertEqual(os.path.getsize(self.root.path("/opt/download/" + f)), 0)

    def test_a_firmware_task_asks_for_its_image(self):
        self.connect()
        rep = self.b.request(cc.CMD["START_DOWNLOAD_FIRMWARE"], file_path_in_server=b"fw/UpdateFile-MV210-V2",
                             download_folder=b"/opt/download", offset=0, len=1000)
        self.assertTrue(rep["success"])
        f = self.served(1799)[-1]["fields"]
        self.assertEqual((cc.cstr(f["file_path"]), f["trans_start_offset"], f["trans_id"]),
                         (b"fw/UpdateFile-MV210-V2", 0, rep["download_task_id"]))

    def test_a_refused_transfer_makes_no_task(self):
        self.connect(errors={1795: 0xF0000033})
        os.makedirs(self.root.path("/opt/download"))
        rep = self.b.request(cc.CMD["START_DOWNLOAD_PACKAGE"], package_name=b"P", package_id=1,
                             download_folder=b"/opt/download")
        self.assertEqual((rep["success"], rep["vs_error"], rep["download_task_id"]), (False, 0xF0000033, 0))


class LostLinks(Linked):
    def test_a_link_dropped_during_a_call(self):
        self.connect(drop_on={1793})
        n = self.b.count()
        rep = self.b.request(cc.CMD["REPORT_STATUS"])
        self.assertEqual((rep["success"], rep["vs_error"]), (False, cc.VS_NOT_CONNECTED))
        self.assertIsNotNone(self.b.wait_status(DISCONNECTED, 5, start=n))
        self.assertIsNotNone(self.b.wait_status(CONNECTED, 5, start=n), self.a.output())
        self.assertEqual(self.b.codes()[n:], [DISCONNECTED, CONNECTED])
        self.assertEqual(len(self.cms.registrations), 4)

    def test_usr1_ends_a_call_the_server_does_not_answer(self):
        self.connect(delays={1793: 30})
        self.b.send(cc.CMD["REPORT_STATUS"])
        self.assertTrue(mgmt_run.wait_for(lambda: self.cms.delayed, 5))
        t0 = time.monotonic()
        self.a.signal()
        self.assertEqual(self.a.wait(2), 1)
        self.assertLess(time.monotonic() - t0, 1.0)
        self.assertTrue(mgmt_run.udp_port_free(cc.AGENT_PORT))
        self.assertTrue(wait_closed(self.cms, 2))


if __name__ == "__main__":
    unittest.main()
