"""The real stagehand program in a box root, driven from outside: states and
settings items on the state queue (42), raw remote codes written into the
root's dev/ir FIFO, packages laid into opt/download. What it does is read
back from the content queue (41), the key queue (40), the root's journal of
platform calls, the root's files and stagehand's own output."""
import ctypes
import os
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
import netns  # noqa: E402

# The management programs that stagehand starts bind fixed loopback ports.
netns.enter()

import boxpeer  # noqa: E402
import stagehand_run  # noqa: E402

# State codes, settings items and content commands (from the record tables).
PLAY, TRY, MENU, CONFIG, SCHEDULE_TRY, LOCK, POWER_OFF, DOWNLOAD, REMOVE = 0, 1, 2, 3, 4, 8, 9, 10, 11
CFG_STORAGE_USB, CFG_STORAGE_SD, CFG_CMS_IP, CFG_OUTPUT_MODE = 0, 1, 10, 13
CFG_FIRMWARE_VER, CFG_CMS_PORT, CFG_BOX_LOCATION, CFG_START, CFG_END = 16, 17, 18, 20, 21
SCENARIO_VIDEOs = 2
CMS_TXTINFO = 28
CMD = dict(CONTENT_PAUSE=6, BACKTO_MENU=7, HDMI_1080p=16, VGA_640_480=9, VOL_UP=23, LOCK_RELEASE=26,
           SET_POWER=27, CLR_MSG_MEDIA=32)

# Raw remote codes (NEC frames, address 0x04 0xFB).
IR = dict(vol_up=0xE41BFB04, power=0xED12FB04, menu=0xF00FFB04, shift=0xF609FB04, digit0=0xAA55FB04,
          digit7=0xEB14FB04, ok=0xB34CFB04)


running = boxpeer.running
running_args = stagehand_run.running_args


class Box:
    """A root with stagehand running in it."""

    def __init__(self, test, *create_args, env=None, start=True):
        self.test = test
        self.root = boxpeer.Root(*create_args)
        self.q40, self.q41, self.q42 = (self.root.queue(n) for n in (40, 41, 42))
        self.stagehand = stagehand_run.Stagehand(self.root, env, errors_apart=True)
        self.proc = None
        if start:
            self.start()

    def start(self):
        # Its threads start at once; give them a moment before driving it.
        self.proc = self.stagehand.start(settle=0.3)
        self.test.assertIsNone(self.proc.poll(), self.output() + self.errors())

    def close(self):
        self.stagehand.stop()
        self.root.close()

    # -- driving -------------------------------------------------------
    def state(self, key, cmd=0, vp1=0, vp2=0, text=""):
        self.q42.send(boxpeer.encode("state", KeyVal=key, cmdtype=cmd, vp1=vp1, vp2=vp2, vp3=text.encode()))

    def item(self, cfg, text="", vp1=0, vp2=0):
        self.state(CONFIG, cfg, vp1, vp2, text)

    def ir(self, code):
        fd = os.open(self.root.path("/dev/ir"), os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, struct.pack("<I", code))
        finally:
            os.close(fd)

    # -- reading back ----------------------------------------------------
    def commands(self, count, timeout=10.0, quiet=0.5):
        """The next `count` content commands (message boxes as "box:<text>"),
        then checks that nothing more follows within `quiet` seconds."""
        got = []
        end = time.time() + timeout
        while len(got) < count:
            m = self.q41.recv(timeout=max(0.0, end - time.time()))
            if m is None:
                break
            got.append(self._name(m[1]))
        if quiet:
            extra = self.q41.recv(timeout=quiet)
            if extra is not None:
                got.append(self._name(extra[1]))
        return got

    def records(self, count, timeout=10.0):
        got = []
        end = time.time() + timeout
        while len(got) < count:
            m = self.q41.recv(timeout=max(0.0, end - time.time()))
            if m is None:
                break
            got.append(boxpeer.decode("content", m[1]))
        return got

    @staticmethod
    def _name(text):
        c = boxpeer.decode("content", text)
        if c["cmdtype"] == CMD["CONTENT_PAUSE"]:
            return "box:" + boxpeer.utf16_text(c["filename"]).strip()
        for k, v in CMD.items():
            if v == c["cmdtype"]:
                return k
        return c["cmdtype"]

    def keys(self, quiet=0.5):
        out = []
        while True:
            m = self.q40.recv(timeout=quiet)
            if m is None:
                return out
            k = boxpeer.decode("state", m[1])
            self.test.assertEqual(k["cmdtype"], 1)
            out.append(k["KeyVal"])

    def calls(self, name):
        return [args for n, args in self.root.journal() if n == name]

    def wait_calls(self, name, count, timeout=10.0):
        boxpeer.wait_for(lambda: len(self.calls(name)) >= count, timeout)
        return self.calls(name)

    def output(self):
        return self.stagehand.output()

    def errors(self):
        return self.stagehand.errors()

    def wait_output(self, text, timeout=10.0):
        return self.stagehand.printed(text, timeout)


class StagehandCase(unittest.TestCase):
    def box(self, *args, **kw):
        b = Box(self, *args, **kw)
        self.addCleanup(b.close)
        return b


class ManagementLink(StagehandCase):
    def test_settings_start_the_management_programs_with_literal_arguments(self):
        b = self.box()
        # stagehand runs in the root's tmp: a shell would make the file there.
        pwned = b.root.path("/tmp/pwned")
        ip = "198.51.100.7; touch pwned"
        loc = "Hall `touch pwned` $(touch pwned) & touch pwned"
        fw = "V1.2 | touch pwned"
        for cfg, text, vp1 in [(CFG_START, "", 0), (CFG_CMS_IP, ip, 0), (CFG_CMS_PORT, "4000", 0),
                               (CFG_BOX_LOCATION, loc, 0), (CFG_FIRMWARE_VER, fw, 0), (CFG_OUTPUT_MODE, "", 4),
                               (CFG_END, "", 0)]:
            b.item(cfg, text, vp1)
        self.assertTrue(boxpeer.wait_for(lambda: running_args(b.root, "mgmt_bridge")))
        self.assertEqual([a for _, a in running_args(b.root, "mgmt_bridge")], [[fw, "4", loc]])
        self.assertTrue(boxpeer.wait_for(lambda: running_args(b.root, "mgmt_agent")))
        self.assertEqual([a for _, a in running_args(b.root, "mgmt_agent")],
                         [["-so", "libcamwire.so", "-ip", ip, "-port", "4000"]])
        self.assertTrue(boxpeer.wait_for(lambda: running(b.root, "mgmt_bridge") and running(b.root, "mgmt_agent")))
        self.assertFalse(os.path.exists(pwned))
        self.assertIn("CMS_Setting_Changed !!! on CONFIG_END", b.output())

        # A new port: the old programs stop, new ones start with it.
        b.item(CFG_START)
        b.item(CFG_CMS_PORT, "4001")
        b.item(CFG_END)
        self.assertTrue(boxpeer.wait_for(lambda: [a[-1] for _, a in running_args(b.root, "mgmt_agent")] == ["4001"],
                                         10))
        self.assertTrue(boxpeer.wait_for(lambda: len(running(b.root, "mgmt_bridge")) == 1))
        # Nothing from stagehand; the bridge tells showdeck its link state.
        self.assertEqual([c for c in b.commands(0) if c != CMS_TXTINFO], [])


class States(StagehandCase):
    def test_each_state_gives_its_commands_and_mode(self):
        b = self.box()
        # play_state: the indicator goes on.
        b.state(PLAY)
        self.assertTrue(boxpeer.wait_for(lambda: b.root.pin_levels(8, "pinset") == [1], 10),
                        "pinset 1 drives the indicator on")
        self.assertTrue(b.wait_output("<--------change State to play_state"))

        # lock_state: overlays cleared, storage released, then every key is dropped.
        b.state(LOCK)
        self.assertEqual(b.commands(2), ["CLR_MSG_MEDIA", "LOCK_RELEASE"])
        self.assertIn(["/opt"], b.calls("umount"))
        self.assertFalse(os.path.exists(b.root.path("/opt/Scenario")))
        b.ir(IR["vol_up"])
        self.assertEqual(b.keys(), [])
        self.assertEqual(b.commands(0), [])

        # try_to_play with the storage unmounted: "Fail to mount", then the menu after 3 s.
        t0 = time.time()
        b.state(TRY)
        self.assertEqual(b.commands(2), ["box:Fail to mount", "BACKTO_MENU"])
        self.assertGreaterEqual(time.time() - t0, 2.9)

        # The storage item remounts the card.
        b.item(CFG_STORAGE_SD)
        self.assertTrue(boxpeer.wait_for(lambda: ["-t", "vfat", "-o", "utf8", "/dev/mmcblk0p1", "/opt"]
                                         in b.calls("mount")))
        self.assertTrue(boxpeer.wait_for(lambda: os.path.exists(b.root.path("/opt/Scenario/Sample/mv210.xml"))))

        # menu_state: the remote's menu key does nothing more in the menus.
        b.state(MENU)
        self.assertTrue(b.wait_output("stagehand Main comes to menu state..."))
        b.ir(IR["menu"])
        self.assertEqual(b.keys(), [24])
        self.assertTrue(b.wait_output(" menu_state doing nothing on IR......!"))

        # power_off_state: indicator off; only the power key is taken.
        b.state(POWER_OFF)
        self.assertEqual(b.commands(1), ["CLR_MSG_MEDIA"])
        self.assertTrue(boxpeer.wait_for(lambda: b.root.pin_levels(8, "pinset")[-1:] == [0], 10),
                        "pinset 0 turns the indicator off")
        b.ir(IR["menu"])
        self.assertTrue(b.wait_output("Just accept Power key only...."))
        self.assertEqual(b.keys(), [])
        b.ir(IR["power"])
        self.assertEqual(b.commands(1), ["SET_POWER"])
        self.assertEqual(b.keys(), [11])

        # Back to the menu: the storage chosen is mounted again.
        mounts = len(b.calls("mount"))
        b.state(MENU)
        self.assertTrue(boxpeer.wait_for(lambda: len(b.calls("mount")) == mounts + 1))

        # Unused states, and a message of the wrong length, change nothing.
        for k in (5, 6, 7, 12, 40):
            b.state(k)
        b.q42.send(b"\x03" * 100)
        b.q42.send(b"\x02" * 800)
        self.assertEqual(b.commands(0, quiet=1.0), [])

        # remove_content_state: everything goes, the box goes to the menu.
        b.state(REMOVE)
        self.assertEqual(b.commands(4), ["box:Waiting to exit", "CLR_MSG_MEDIA", "box:Clean All Contents",
                                         "BACKTO_MENU"])
        self.assertEqual(os.listdir(b.root.path("/opt/Scenario")), [])
        self.assertFalse(os.path.exists(b.root.path("/opt/Loop_Video")))
        self.assertIn("dropped a message of 100 bytes", b.output())
        self.assertIsNone(b.proc.poll())


class RemoteControl(StagehandCase):
    def test_codes_from_the_device(self):
        b = self.box()
        # Forwarded keys, some with their own command; unknown codes dropped.
        b.ir(IR["vol_up"])
        b.ir(0x12345678)
        b.ir(IR["ok"])
        self.assertEqual(b.keys(), [14, 23])
        self.assertEqual(b.commands(1), ["VOL_UP"])

        # Shift pairs pick a resolution; neither key is forwarded.
        b.ir(IR["shift"])
        self.assertTrue(boxpeer.wait_for(lambda: running(b.root, "pinset")))
        self.assertEqual([boxpeer.arguments(p) for p in running(b.root, "pinset")], [[]], "blinking: no argument")
        b.ir(IR["digit7"])
        rec = b.records(1)
        self.assertEqual(len(rec), 1)
        self.assertEqual((rec[0]["cmdtype"], boxpeer.cstr(rec[0]["page_name"]), boxpeer.cstr(rec[0]["filename"])),
                         (CMD["HDMI_1080p"], b"HDMI", b"1080p"))
        self.assertTrue(boxpeer.wait_for(lambda: not running(b.root, "pinset")))
        b.ir(IR["shift"])
        b.ir(IR["digit0"])
        self.assertEqual(b.commands(1), ["VGA_640_480"])
        b.ir(IR["shift"])
        b.ir(IR["shift"])
        self.assertEqual(b.commands(0), [])
        self.assertEqual(b.keys(), [])

        # The menu key during playback leaves it once.
        b.state(PLAY)
        self.assertTrue(b.wait_output("<--------change State to play_state"))
        b.ir(IR["menu"])
        self.assertEqual(b.commands(3), ["CLR_MSG_MEDIA", "box:Waiting to exit", "BACKTO_MENU"])
        b.ir(IR["menu"])
        self.assertEqual(b.keys(), [24, 24])
        self.assertEqual(b.commands(0), [])
        self.assertTrue(b.wait_output(" Menu key has been processed under play state on IR......!"))

        # The raw codes are not traced without the debug setting.
        self.assertNotIn("map key", b.errors() + b.output())

    def test_raw_trace_at_debug_level(self):
        b = self.box(env={"BOX_DEBUG": "1"})
        b.ir(IR["ok"])
        self.assertEqual(b.keys(), [23])
        self.assertTrue(boxpeer.wait_for(lambda: "value 0xB34CFB04   map key 23" in b.errors()))


class Downloads(StagehandCase):
    def test_a_package_moves_into_place_and_the_box_restarts(self):
        b = self.box()
        pkg = b.root.path("/opt/download/Shop")
        os.makedirs(pkg + "/Zone0")
        with open(pkg + "/mv210.xml", "w") as f:
            f.write("<scenario/>\n")
        with open(pkg + "/Zone0/a.mp4", "wb") as f:
            f.write(b"\0" * 1000)
        b.state(DOWNLOAD, SCENARIO_VIDEOs)
        self.assertTrue(boxpeer.wait_for(lambda: b.calls("reboot"), 10))
        names = [n for n, _ in b.root.journal()]
        self.assertEqual(names[-4:], ["sync", "sync", "sync", "reboot"])
        self.assertTrue(os.path.exists(b.root.path("/opt/Scenario/download/Shop/mv210.xml")))
        self.assertTrue(os.path.exists(b.root.path("/opt/Scenario/download/Shop/Zone0/a.mp4")))
        self.assertFalse(os.path.exists(b.root.path("/opt/Scenario/Sample")))
        self.assertFalse(os.path.exists(b.root.path("/opt/download")))
        self.assertEqual(b.commands(1), ["box:Clean Old Contents"])
        # The reboot ends the root's programs, stagehand too.
        self.assertTrue(boxpeer.wait_for(lambda: b.proc.poll() is not None, 5))

    def test_without_a_download_folder_the_old_content_stays(self):
        b = self.box()
        b.state(DOWNLOAD, SCENARIO_VIDEOs)
        self.assertTrue(b.wait_output("download notice 2 ignored"))
        self.assertEqual(b.commands(0, quiet=1.0), [])
        self.assertEqual(b.calls("reboot"), [])
        self.assertTrue(os.path.exists(b.root.path("/opt/Scenario/Sample/mv210.xml")))
        self.assertIsNone(b.proc.poll())


class Storage(StagehandCase):
    def test_a_card_listed_only_as_a_whole_card(self):
        b = self.box("--device", "mmcblk0", "--unmounted")
        b.item(CFG_STORAGE_SD)
        self.assertTrue(boxpeer.wait_for(lambda: ["-t", "vfat", "-o", "utf8", "/dev/mmcblk0", "/opt"]
                                         in b.calls("mount")))
        self.assertTrue(boxpeer.wait_for(lambda: os.path.exists(b.root.path("/opt/Scenario/Sample/mv210.xml"))))

    def test_sda10_is_not_taken_for_sda1(self):
        b = self.box("--device", "sda10", "--unmounted")
        b.item(CFG_STORAGE_USB)
        self.assertTrue(b.wait_output("Cannot find out USB..."))
        # No device: the next try to play says so.
        b.state(TRY)
        self.assertEqual(b.commands(2), ["box:Error to play", "BACKTO_MENU"])
        self.assertEqual(b.calls("mount"), [])

    def test_a_short_block_count_passes_to_the_next_candidate(self):
        b = self.box("--device", "sda1", "--device", "sda5", "--unmounted", start=False)
        with open(b.root.path("/proc/partitions"), "w") as f:
            f.write("major minor  #blocks  name\n\n"
                    "   8        0    7820800 sda\n"
                    "   8        1        512 sda1\n"
                    "   8        5    7300000 sda5\n")
        b.start()
        b.item(CFG_STORAGE_USB)
        self.assertTrue(boxpeer.wait_for(lambda: ["-t", "vfat", "-o", "utf8", "/dev/sda5", "/opt"]
                                         in b.calls("mount")))


_libc = ctypes.CDLL(None, use_errno=True)


class StartAndEnd(StagehandCase):
    def run_to_end(self, b):
        r = subprocess.run([b.root.path("/bin/stagehand")], env=b.root.env(), capture_output=True, text=True,
                           timeout=20, stdin=subprocess.DEVNULL)
        return r

    def test_without_the_remote_control_device(self):
        b = self.box(start=False)
        os.unlink(b.root.path("/dev/ir"))
        r = self.run_to_end(b)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "Open IR fail...\ninit msg queue error......\n")

    def test_without_the_queue_folder(self):
        b = self.box(start=False)
        os.rename(b.root.path("/tmp"), b.root.path("/tmp-gone"))
        try:
            r = self.run_to_end(b)
        finally:
            os.rename(b.root.path("/tmp-gone"), b.root.path("/tmp"))
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.startswith("ftok ,msg queue key msgkey_ir_send error!\n: "), r.stderr)
        self.assertEqual(r.stdout, "Open MSG queue fail...\ninit msg queue error......\n")

    def test_a_failed_receive_ends_it(self):
        b = self.box()
        b.state(77)
        self.assertTrue(b.wait_output("msgrcv from man......:77!"))
        self.assertEqual(_libc.msgctl(b.q42.qid, 0, None), 0)  # IPC_RMID
        self.assertEqual(b.proc.wait(10), 1)
        self.assertIn("msgrcv error from man......!", b.output())


if __name__ == "__main__":
    unittest.main()
