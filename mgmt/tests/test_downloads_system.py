"""Download tasks of the real mgmt_agent, in network and mount namespaces of
its own: the fake management server pushes the files as file-data blocks; a
fake bridge starts the tasks and receives their ends."""
import errno
import os
import subprocess
import sys
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.environ["BOX_SOURCE_DIR"]
sys.path[:0] = [HERE, os.path.join(SRC, "tools", "tests"), os.path.join(SRC, "camwire", "tests")]
import netns  # noqa: E402

netns.enter(mounts=True)

import boxpeer  # noqa: E402
import cms_codec as cc  # noqa: E402
import kor_peers  # noqa: E402
import mgmt_run  # noqa: E402
from kor_peers import FakeCms  # noqa: E402
from mgmt_peers import FakeBridge  # noqa: E402

STA, CMD = cc.STA, cc.CMD
CONNECTED, DISCONNECTED = STA["CMS_CONNECTED"], STA["CMS_DISCONNECTED"]


def blob(n, seed=1):
    return bytes((i * 2654435761 + seed) >> 13 & 0xFF for i in range(n))


class Tasks(unittest.TestCase):
    def linked(self, files=None, **cms_args):
        self.root = boxpeer.Root()
        self.addCleanup(self.root.close)
        files = files or {}
        cms_args.setdefault("package", kor_peers.package_of("Pkg", 7, 2, files))
        self.cms = FakeCms(files=files, **cms_args)
        self.addCleanup(self.cms.close)
        self.b = FakeBridge()
        self.addCleanup(self.b.close)
        self.a = mgmt_run.Program(self.root, "mgmt_agent", ["-ip", "127.0.0.1", "-port", self.cms.port])
        self.addCleanup(self.a.kill)
        self.assertIsNotNone(self.b.wait_status(CONNECTED, 10), self.a.output())
        os.makedirs(self.root.path("/opt/download"), exist_ok=True)

    def start_package(self):
        rep = self.b.request(CMD["START_DOWNLOAD_PACKAGE"], package_name=b"Pkg", package_id=7,
                             download_folder=b"/opt/download")
        self.assertTrue(rep["success"], rep)
        return rep["download_task_id"]

    def end(self, codes, timeout=15.0, start=0):
        got = self.b.status.wait(lambda it: it[1].get("sta_type") in codes, timeout, start)
        self.assertIsNotNone(got, (self.b.codes(), self.a.output()[-3000:]))
        return got[1]

    def on_disk(self, rel):
        with open(self.root.path("/opt/download/" + rel), "rb") as f:
            return f.read()


class Progress(Tasks):
    def test_files_arrive_whole_with_progress_and_acknowledgements(self):
        files = {"Zone0/a.bin": blob(250000), "b.txt": blob(3000, 7)}
        self.linked(files, block_size=1000, ack_every=50)
        task = self.start_package()
        done = self.end((STA["DOWNLOAD_PKG_FINISH"], STA["DOWNLOAD_PKG_FAIL"]))
        self.assertEqual((done["sta_type"], done["download_task_id"], cc.cstr(done["package_name"]),
                          done["package_id"], cc.cstr(done["download_folder"])),
                         (STA["DOWNLOAD_PKG_FINISH"], task, b"Pkg", 7, b"/opt/download"))
        for rel, data in files.items():
            self.assertEqual(self.on_disk(rel), data, rel)

        total = sum(len(d) for d in files.values())
        done_before = 0
        for rel, data in files.items():
            reports = [r for r in self.cms.progress(task) if cc.cstr(r["file_relative_path"]).decode() == rel]
            percents = [r["completedPercent"] for r in reports]
            # At most once per whole percent, then the final report.
            self.assertEqual(percents[:-1], sorted(set(percents[:-1])), rel)
            self.assertEqual((percents[-1], reports[-1]["transed_size"], reports[-1]["file_size"]),
                             (100, len(data), len(data)), rel)
            for r in reports:
                self.assertEqual((r["trans_id"], r["package_type"], cc.cstr(r["package_name"])), (task, 0, b"Pkg"))
                self.assertEqual(r["mac_addr"], netns.eth0_mac_bytes() + b"\0\0")
            self.assertEqual(reports[-1]["totalCompletedPercent"], (done_before + len(data)) * 100 // total)
            done_before += len(data)
        asked = [s for t, s, n, last, ack in self.cms.sent if ack]
        acks = [r["fields"]["serial"] for r in self.cms.records if r["cmd_id"] == 1796]
        self.assertEqual(acks, asked)
        self.assertEqual([cc.cstr(r["fields"]["file_relative_path"]) for r in self.cms.records
                          if r["cmd_id"] == 1795], [b"Zone0/a.bin", b"b.txt"])

    def test_a_slow_sender_still_gets_a_report_every_5_s(self):
        # One percent every 20 s: the reports come by the 5-s rule.
        self.linked({"slow.bin": blob(200000)}, block_size=10, send_gap=0.1, transfer_fault="slow")
        task = self.start_package()
        self.assertTrue(mgmt_run.wait_for(lambda: len(self.cms.progress(task)) >= 3, 14))
        times = [r["t"] for r in self.cms.progress(task)]
        percents = [r["completedPercent"] for r in self.cms.progress(task)]
        self.assertEqual(percents[:3], [0, 0, 0])
        for gap in mgmt_run.intervals(times[:3]):
            self.assertGreater(gap, 4.8)
            self.assertLess(gap, 6.0)
        self.b.request(CMD["STOP_DOWNLOAD_PACKAGE"], download_task_id=task)


class Faults(Tasks):
    def test_blocks_out_of_order_fail_the_task_and_make_the_link_again(self):
        self.linked({"x.bin": blob(5000)}, transfer_fault="serial_gap")
        n = self.b.count()
        task = self.start_package()
        fail = self.end((STA["DOWNLOAD_PKG_FAIL"],), start=n)
        self.assertEqual(fail["download_task_id"], task)
        self.assertIsNotNone(self.b.wait_status(CONNECTED, 10, start=n))
        codes = self.b.codes()[n:]
        self.assertEqual([c for c in codes if c in (DISCONNECTED, CONNECTED)], [DISCONNECTED, CONNECTED], codes)
        self.assertEqual(len(self.cms.registrations), 4)

    def test_a_stop_from_the_server(self):
        self.linked({"x.bin": blob(5000)}, transfer_fault="stop_push")
        task = self.start_package()
        self.end((STA["DOWNLOAD_PKG_FAIL"],))
        self.assertEqual([r["fields"]["trans_id"] for r in self.cms.records if r["cmd_id"] == 1797], [task])
        self.cms.push(kor_peers.STA_CMS_SHOULD_STOP_UPDATE_PACKAGE, kor_peers.stop_transfer(12345))
        self.assertIsNotNone(self.a.wait_line("No Such DownloadTask of Trans_Id 12345", 5))

    def test_a_link_dropped_with_a_package_and_a_firmware_running(self):
        self.linked({"p.bin": blob(50000)}, firmware_image=blob(50000, 3), block_size=100, send_gap=0.05,
                    transfer_fault="slow")
        n = self.b.count()
        self.start_package()
        rep = self.b.request(CMD["START_DOWNLOAD_FIRMWARE"], file_path_in_server=b"fw/UpdateFile-MV210-V9",
                             download_folder=b"/opt/download", offset=0, len=50000)
        self.assertTrue(rep["success"])
        self.assertTrue(mgmt_run.wait_for(lambda: len(self.cms.sent) > 6, 5))
        self.cms.drop_links()
        self.assertIsNotNone(self.b.wait_status(CONNECTED, 10, start=n))
        codes = self.b.codes()[n:]
        self.assertEqual(codes[0], DISCONNECTED, codes)
        self.assertEqual(sorted(codes[1:3]), [STA["DOWNLOAD_PKG_FAIL"], STA["DOWNLOAD_FIRMWARE_FAIL"]], codes)
        self.assertEqual(codes[3], CONNECTED, codes)

    def test_names_stay_inside_the_download_folder(self):
        for name in ("../x", "/../../etc/x", "a/../../b", "n" * 260):
            with self.subTest(name=name[:20]):
                self.linked({name: b"evil"})
                task = self.start_package()
                fail = self.end((STA["DOWNLOAD_PKG_FAIL"], STA["DOWNLOAD_PKG_FINISH"]))
                self.assertEqual((fail["sta_type"], fail["download_task_id"]), (STA["DOWNLOAD_PKG_FAIL"], task))
                self.assertTrue(mgmt_run.wait_for(lambda: [r for r in self.cms.records if r["cmd_id"] == 1797]))
                for path in ("/opt/x", "/etc/x", "/opt/b", "/x"):
                    self.assertFalse(os.path.exists(self.root.path(path)), path)
                self.doCleanups()

    def test_a_name_with_shell_characters_is_only_a_name(self):
        self.linked({"a;touch pwned;/b": b"text"})
        self.start_package()
        self.end((STA["DOWNLOAD_PKG_FINISH"],))
        self.assertEqual(self.on_disk("a;touch pwned;/b"), b"text")
        for where in ("/tmp/pwned", "/opt/download/pwned", "/pwned"):
            self.assertFalse(os.path.exists(self.root.path(where)), where)
        self.assertFalse(os.path.exists(os.path.join(os.getcwd(), "pwned")))

    def test_a_full_storage(self):
        self.linked({"big.bin": blob(3 << 20)}, block_size=65536)
        dev = self.root.path("/devices/mmcblk0p1")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", dev], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", dev])
        os.makedirs(self.root.path("/opt/download"))
        task = self.start_package()
        self.end((STA["DOWNLOAD_PKG_FAIL"],))
        self.assertIn(errno.ENOSPC, [r["errNo"] for r in self.cms.progress(task)])
        # The stop follows the fail status.
        stops = lambda: [r["fields"]["trans_id"] for r in self.cms.records if r["cmd_id"] == 1797]
        self.assertTrue(mgmt_run.wait_for(lambda: stops() == [task], 5), stops())

    def test_more_bytes_or_fewer_than_the_file_has(self):
        for fault in ("extra_bytes", "early_last"):
            with self.subTest(fault=fault):
                self.linked({"f.bin": blob(3000)}, transfer_fault=fault)
                task = self.start_package()
                fail = self.end((STA["DOWNLOAD_PKG_FAIL"], STA["DOWNLOAD_PKG_FINISH"]))
                self.assertEqual((fail["sta_type"], fail["download_task_id"]), (STA["DOWNLOAD_PKG_FAIL"], task))
                self.doCleanups()


class Firmware(Tasks):
    def test_the_image_and_its_checksum(self):
        image = blob(300000, 9)
        self.linked(firmware_image=image, block_size=4096)
        rep = self.b.request(CMD["START_DOWNLOAD_FIRMWARE"], file_path_in_server=b"fw/UpdateFile-MV210-V9.9",
                             download_folder=b"/opt/download", offset=0, len=len(image))
        done = self.end((STA["DOWNLOAD_FIRMWARE_FINISH"], STA["DOWNLOAD_FIRMWARE_FAIL"]))
        self.assertEqual((done["sta_type"], done["download_task_id"], done["crc"], done["file_size"],
                          cc.cstr(done["fw_fullpath"])),
                         (STA["DOWNLOAD_FIRMWARE_FINISH"], rep["download_task_id"], zlib.crc32(image), len(image),
                          b"/opt/download/UpdateFile-MV210-V9.9"))
        self.assertEqual(self.on_disk("UpdateFile-MV210-V9.9"), image)

    def test_a_cut_short_image_fails(self):
        image = blob(10000, 9)
        self.linked(firmware_image=image[:6000])
        self.b.request(CMD["START_DOWNLOAD_FIRMWARE"], file_path_in_server=b"UpdateFile-MV210-V9.9",
                       download_folder=b"/opt/download", offset=0, len=len(image))
        done = self.end((STA["DOWNLOAD_FIRMWARE_FINISH"], STA["DOWNLOAD_FIRMWARE_FAIL"]))
        self.assertEqual(done["sta_type"], STA["DOWNLOAD_FIRMWARE_FAIL"])
        self.assertEqual(done["file_size"], 6000)


if __name__ == "__main__":
    unittest.main()
