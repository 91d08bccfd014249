"""showdeck as the box runs it: the real program in a box root, driven by a
peer that stands for the controller (it reads the state queue 42 and sends
content commands on queue 41), and beside the real stagehand. What showdeck
asked of the platform is read back from the root's journal."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
import boxpeer  # noqa: E402

# State codes, settings items and content commands.
PLAY, TRY, MENU, CONFIG, SCHEDULE_TRY, LOCK, POWER_OFF = 0, 1, 2, 3, 4, 8, 9
C = dict(START=0, END=1, DELETE=2, MEDIA=3, MSG_MEDIA=4, PLAY=5, PAUSE=6, BACKTO_MENU=7, SCHEDULE_TRY=8,
         HDMI_720p=14, ADD_OVERTXT=21, CLR_OVERTXT=22, VOL_UP=23, VOL_DW=24, VOL_MUTE=25, LOCK_RELEASE=26,
         SET_POWER=27, CMS_TXTINFO=28, CMS_FW_UPGRADE=29, LOCATION=31, CLR_MSG_MEDIA=32, BG=33, RSS=34,
         IN_COUNT=35, STAY_COUNT=36, WEATHER=38, MSG_NEW=39, RSS_NEW=40, CURRENCY=41, CURRENCY_CSV=42)

CONFIG_INI = ("OUTPUT_PORT_TYPE=HDMI\nOUTPORT_RESOLUTION=720p\nDISPLAY_STORAGE=USB\nDISPLAY_INTERVAL=5\n"
              "DISPLAY_TRANSITION_EFFECT=2\nDISPLAY_AUDIO_VOLUME=3\nDISPLAY_LOOP_MODE=1\nOPTION_LANGUAGE=6\n"
              "OPTION_POWERONOFF=on/07/30/22/00\nBOX_LOCATION=Lobby\nDISPLAY_LOOP_RATIO=1\nOPTION_TIMEZONE=25\n")
NETWORK_FIXED = ("CMS_IP=10.1.1.1\nCMS_PORT=8080\nLAN_DHCP=0\nLAN_IP=192.168.5.20\nLAN_NETMASK=255.255.255.0\n"
                 "LAN_PDNS=192.168.5.2\nLAN_GATEWAY=192.168.5.1\n")
NETWORK_DHCP = "CMS_IP=\nCMS_PORT=\nLAN_DHCP=1\n"


def text(b):
    return boxpeer.cstr(b).decode("utf-8", "replace")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Box:
    """A root with the settings files, and showdeck (and stagehand) started
    in it as the boot scripts start them."""

    def __init__(self, test, network=NETWORK_DHCP, config=CONFIG_INI):
        self.test = test
        self.root = boxpeer.Root()
        self.q41, self.q42 = self.root.queue(41), self.root.queue(42)
        self.write("/kyx/config.ini", config)
        self.write("/kyx/network.ini", network)
        self.procs = {}
        self.outs = {}

    def write(self, box_path, content, mode=0o644):
        p = self.root.path(box_path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "w") as f:
            f.write(content)
        os.chmod(p, mode)

    def start(self, name):
        self.outs[name] = open(self.root.path("/journal/%s.out" % name), "wb")
        self.procs[name] = subprocess.Popen([self.root.path("/bin/" + name)], env=self.root.env(),
                                            stdin=subprocess.DEVNULL, stdout=self.outs[name],
                                            stderr=subprocess.STDOUT, cwd=self.root.path("/tmp"))
        return self.procs[name]

    def output(self, name="showdeck"):
        with open(self.root.path("/journal/%s.out" % name), encoding="utf-8", errors="replace") as f:
            return f.read()

    def alive(self, name="showdeck"):
        return self.procs[name].poll() is None

    def close(self):
        for p in self.procs.values():
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        for f in self.outs.values():
            f.close()
        reports = [name for name in self.outs
                   if any(m in self.output(name) for m in ("ERROR: AddressSanitizer", "runtime error:"))]
        self.root.close()
        if reports:
            self.test.fail("sanitizer reports in the output of %s" % reports)

    def messages(self, until_state=None, timeout=10.0, quiet=None):
        """State-queue messages, up to and including the first state
        `until_state` (or until `quiet` seconds pass without one)."""
        got = []
        end = time.time() + timeout
        while time.time() < end:
            m = self.q42.recv(timeout=quiet if quiet is not None else max(0.0, end - time.time()))
            if m is None:
                if quiet is not None:
                    return got
                break
            d = boxpeer.decode("state", m[1])
            got.append((d["KeyVal"], d["cmdtype"], d["vp1"], d["vp2"], text(d["vp3"])))
            if until_state is not None and d["KeyVal"] == until_state and d["cmdtype"] == 0:
                return got
        if until_state is None:
            return got
        self.test.fail("no state %s: got %s\n%s" % (until_state, got, self.output()[-3000:]))

    def states(self, count, timeout=15.0):
        got = []
        end = time.time() + timeout
        while len(got) < count and time.time() < end:
            m = self.q42.recv(timeout=max(0.0, end - time.time()))
            if m is None:
                break
            d = boxpeer.decode("state", m[1])
            if d["KeyVal"] != CONFIG:
                got.append(d["KeyVal"])
        return got

    def send(self, code, **fields):
        self.q41.send(boxpeer.encode("content", cmdtype=code, **fields))

    def ready(self):
        """Starts showdeck and waits for its try_to_play."""
        self.start("showdeck")
        return self.messages(until_state=TRY, timeout=15.0)

    def wait_output(self, what, timeout=15.0):
        ok = boxpeer.wait_for(lambda: what in self.output(), timeout)
        self.test.assertTrue(ok, "no %r in\n%s" % (what, self.output()[-3000:]))


class Showdeck(unittest.TestCase):
    def box(self, **kw):
        b = Box(self, **kw)
        self.addCleanup(b.close)
        return b

    def test_start_up_reports_every_setting_then_its_state_and_shows_the_main_page(self):
        b = self.box(network=NETWORK_FIXED)
        b.write("/kyx/SDK/chg_resolution.sh", "#!/bin/bash\nset_outports -digital -f HDMI_720p59 -asp 16 9", 0o755)
        b.root.board("chip-set", "2013-01-05", "08:07:09")
        got = b.ready()
        items = [(m[1], m[2], m[3], m[4]) for m in got[:-1]]
        self.assertTrue(all(m[0] == CONFIG for m in got[:-1]), got)
        self.assertEqual(items, [
            (6, 0, 0, "192.168.5.20"), (7, 0, 0, "192.168.5.1"), (8, 0, 0, "255.255.255.0"), (9, 0, 0, "192.168.5.2"),
            (10, 0, 0, "10.1.1.1"), (17, 0, 0, "8080"),
            (20, 0, 0, ""), (16, 0, 0, "V105_130815"), (13, 5, 0, ""), (14, 2, 0, ""), (4, 5, 0, ""), (15, 1, 0, ""),
            (19, 1, 0, ""), (3, 730, 2200, ""), (18, 0, 0, "Lobby"), (0, 0, 0, ""), (23, 6, 0, ""), (24, 25, 0, ""),
            (21, 0, 0, "")])
        self.assertEqual(got[-1][:2], (TRY, 0))
        # Nothing else follows.
        self.assertEqual(b.messages(quiet=1.0), [])

        # The reset-button watcher runs, without arguments.
        self.assertTrue(boxpeer.wait_for(lambda: boxpeer.running(b.root, "pinrest"), 5))
        self.assertEqual([boxpeer.arguments(p) for p in boxpeer.running(b.root, "pinrest")], [[]])
        calls = [(n, a) for n, a in b.root.journal() if n != "sync"]
        volume = ["-keep_display_config", "-audio_engine", "0", "-Volume", "-18"]
        self.assertEqual(calls, [
            ("date", ["201301050807"]),  # clockread, from the clock chip
            ("set_outports", ["-digital", "-f", "HDMI_720p59", "-asp", "16", "9"]),  # the saved output mode
            ("mount", ["-t", "usbfs", "none", "/proc/bus/usb"]),
            ("ifconfig", ["eth0", "down"]),
            ("ifconfig", ["eth0", "192.168.5.20", "netmask", "255.255.255.0"]),
            ("route", ["add", "default", "gw", "192.168.5.1", "eth0"]),
            ("set_outports", volume),  # the saved volume
            ("set_outports", volume),  # the main page comes on screen
            ("set_outports", ["-keep_display_config", "-audio_engine", "0", "-MutePCM", "0"]),
        ])
        with open(b.root.path("/etc/resolv.conf")) as f:
            self.assertEqual(f.read(), "nameserver 192.168.5.2\n")
        with open(b.root.path("/etc/Wireless/RT2870STA/RT2870STA.dat")) as f:
            self.assertIn("SSID=APP\n", f.read())
        out = b.output()
        self.assertIn("sp_system_init", out)
        self.assertIn("1280x720, 4bpp", out)
        self.assertTrue(b.alive())

    def test_a_scenario_plays_its_zones_and_goes_back_to_the_menu(self):
        b = self.box()
        b.ready()
        z = "/opt/Scenario/S/"
        b.send(C["DELETE"])
        b.send(C["START"], x=3)
        b.send(C["MEDIA"], x=0, y=0, width=640, height=360, time_interval=5, filename=z + "Zone0/a.jpg")
        b.send(C["MEDIA"], x=0, y=0, width=640, height=360, time_interval=5, filename=z + "Zone0/b.jpg")
        b.send(C["MEDIA"], x=640, y=0, width=640, height=360, time_interval=5, filename=z + "Zone1/c.jpg")
        b.send(C["END"], x=3)
        b.send(C["PLAY"])
        self.assertEqual(b.states(1), [PLAY])
        b.wait_output("CMD_CONTENT_PLAY_All")
        b.send(C["BACKTO_MENU"])
        self.assertEqual(b.states(1), [MENU])
        b.wait_output("NOW STILL 0 PHOTO THREAD ALIVE")
        out = b.output()
        self.assertIn("PHOTO_PLAYING END : 2", out)
        self.assertIn("thread_playPhoto: zone 0 holds 2 photos", out)
        self.assertIn("thread_playPhoto: zone 1 holds 1 photos", out)
        self.assertIn("NOW STILL 0 PHOTO THREAD ALIVE", out)
        self.assertEqual(b.messages(quiet=1.0), [])
        self.assertTrue(b.alive())

    def test_every_command_code_is_handled_and_the_tables_are_never_overrun(self):
        b = self.box()
        b.ready()
        box_text = "\n\n\n Waiting to play".encode("utf-16-le")
        for code, fields in [
            (C["DELETE"], {}), (C["START"], dict(x=30)), (C["BG"], dict(x=0, y=0, width=1280, height=720)),
            (C["RSS"], dict(x=0, y=660, width=1280, height=60, filename="http://127.0.0.1:9/feed")),
            (C["IN_COUNT"], dict(x=0, y=0, width=100, height=50)), (C["STAY_COUNT"], dict(x=0, y=0, width=100, height=50)),
            (C["WEATHER"], dict(x=0, y=0, width=300, height=200, filename="2306179")), (C["RSS_NEW"], {}),
            (C["CURRENCY"], dict(x=0, y=0, width=300, height=300)), (C["CURRENCY_CSV"], dict(filename="/opt/r.csv")),
            (C["END"], {}), (C["PLAY"], {}),
            (C["MSG_MEDIA"], dict(x=0, y=600, width=1280, height=60, filename="/opt/")),
            (C["VOL_UP"], {}), (C["VOL_DW"], {}), (C["VOL_MUTE"], {}),
            (C["ADD_OVERTXT"], dict(x=100, y=100, width=400, height=60, page_name="Test Pasting Text")),
            (C["CLR_OVERTXT"], dict(x=100, y=100, width=400, height=60)),
            (C["PAUSE"], dict(x=1, filename=box_text)),
            (C["CLR_MSG_MEDIA"], {}), (C["BACKTO_MENU"], {}), (C["SCHEDULE_TRY"], {}),
            (C["CMS_TXTINFO"], dict(page_name="Online")), (C["CMS_FW_UPGRADE"], {}), (C["LOCATION"], dict(page_name="Hall")),
            (C["LOCK_RELEASE"], {}), (C["SET_POWER"], {}), (C["SET_POWER"], {}),
        ]:
            b.send(code, **fields)
        for code in (17, 18, 19, 20, 37, 43, 200):
            b.send(code)
        # 21 photo zones and 4 message zones: one of each is dropped.
        for i in range(21):
            b.send(C["MEDIA"], x=i * 60, y=0, width=60, height=60, filename="/opt/p%d.jpg" % i)
        for i in range(4):
            b.send(C["MSG_NEW"], x=0, y=600 + i, width=1280, height=40, filename="/opt/")
        b.send(C["PLAY"])
        b.send(C["BACKTO_MENU"])
        # play, menu, Schedule_try, power off, menu (power on), play, menu, and
        # the lock for the server's firmware that waits since CMD_CMS_FW_UPGRADE
        self.assertEqual(b.states(8, timeout=60), [PLAY, MENU, SCHEDULE_TRY, POWER_OFF, MENU, PLAY, MENU, LOCK])
        b.wait_output("PHOTO_PLAYING END : 20", 30)
        b.wait_output("NOW STILL 0 PHOTO THREAD ALIVE", 30)
        out = b.output()
        for code in (17, 18, 19, 20, 37, 43, 200):
            self.assertIn("ERROR CMD_TYPE  !!\ngetcontentBuffer.cmdtype = %d\n" % code, out)
        self.assertEqual(out.count("a zone beyond the 20 photo zones"), 1, out[-4000:])
        self.assertEqual(out.count("a message zone beyond the 3 message zones is dropped"), 1)
        self.assertIn("PHOTO_PLAYING END : 20", out)
        self.assertIn("SHOW MSG BOX \n\n\n Waiting to play", out)
        self.assertIn("RECV CMD_Weather_Media", out)
        self.assertIn("CMD_Media_CurrencyCSV filename = /opt/r.csv", out)
        with open(b.root.path("/kyx/config.ini")) as f:
            self.assertIn("BOX_LOCATION=Hall\n", f.read())
        self.assertTrue(b.alive())

    def test_an_output_mode_is_saved_and_the_box_reboots(self):
        b = self.box(config=CONFIG_INI.replace("HDMI", "VGA").replace("720p", "1024x768"))
        b.ready()
        b.send(C["HDMI_720p"], page_name="HDMI", filename="720p")
        self.assertTrue(boxpeer.wait_for(lambda: not b.alive(), 15), b.output()[-2000:])
        with open(b.root.path("/kyx/config.ini")) as f:
            conf = f.read()
        self.assertIn("OUTPUT_PORT_TYPE=HDMI\n", conf)
        self.assertIn("OUTPORT_RESOLUTION=720p\n", conf)
        with open(b.root.path("/kyx/SDK/chg_resolution.sh")) as f:
            self.assertIn("-f HDMI_720p59 -asp 16 9", f.read())
        names = [n for n, _ in b.root.journal()]
        self.assertEqual(names[-4:], ["sync", "sync", "sync", "reboot"])

    def test_beside_stagehand_the_box_plays_and_idles_on_little_cpu(self):
        # The sample package is on the SD card.
        b = self.box(config=CONFIG_INI.replace("DISPLAY_STORAGE=USB", "DISPLAY_STORAGE=SD"))
        # stagehand reads the state queue itself: this peer only watches.
        b.start("stagehand")
        time.sleep(0.5)
        b.start("showdeck")
        b.wait_output("CMD_CONTENT_PLAY_All", 30)
        self.assertTrue(boxpeer.wait_for(lambda: "change State to play_state" in b.output("stagehand"), 10),
                        b.output("stagehand")[-3000:])
        time.sleep(2)
        pid = b.procs["showdeck"].pid
        t0, c0 = time.monotonic(), cpu_seconds(pid)
        time.sleep(30)
        used = (cpu_seconds(pid) - c0) / (time.monotonic() - t0)
        print("showdeck idle beside stagehand: %.2f%% of one core over 30 s" % (used * 100), file=sys.stderr)
        self.assertTrue(b.alive() and b.alive("stagehand"), b.output()[-2000:])
        self.assertLess(used, 0.02, "showdeck used %.2f%% of a core while idle" % (used * 100))


if __name__ == "__main__":
    unittest.main(verbosity=2)
