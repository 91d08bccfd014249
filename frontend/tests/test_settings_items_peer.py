"""The settings items and states the front end sends on the state queue (42),
read by a peer written from the record tables alone: the settings files are
written into a fresh root, the probe loads them and sends what start-up
sends, and every message is checked field by field, in order."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
import boxpeer  # noqa: E402

PROBE = os.path.join(os.environ["BOX_TEST_BIN"], "settings_probe")

CONFIG_STATE = 3
TRY_TO_PLAY = 1
CFG = dict(STORAGE_USB=0, STORAGE_SD=1, STORAGE_HDD=2, POWER_ON_OFF=3, SPLASH_INTERVAL=4, DHCPC_LAN=5,
           STATIC_LAN=6, STATIC_GATEWAY=7, STATIC_NETMASK=8, STATIC_DNS=9, CMS_IP=10, OUTPUT_MODE=13,
           TRANS_MODE=14, LOOP_MODE=15, FIRMWARE_VER=16, CMS_PORT=17, BOX_LOCATION=18, LOOP_RATIO=19, START=20,
           END=21, DHCPC_WLAN=22, LANGUAGE=23, TIMEZONE=24)


def config_text(**over):
    keys = dict(OUTPUT_PORT_TYPE="HD", OUTPORT_RESOLUTION="720p", DISPLAY_STORAGE="SD", DISPLAY_INTERVAL="10",
                DISPLAY_TRANSITION_EFFECT="3", DISPLAY_AUDIO_VOLUME="5", DISPLAY_LOOP_MODE="2",
                OPTION_LANGUAGE="4", OPTION_POWERONOFF="on/07/30/22/00", BOX_LOCATION="Lobby=East",
                DISPLAY_LOOP_RATIO="1", OPTION_TIMEZONE="25")
    keys.update(over)
    return "".join("%s=%s\n" % kv for kv in keys.items())


def item(cmdtype, vp1=0, vp2=0, vp3=b""):
    """What one settings item must hold, every field."""
    return dict(KeyVal=CONFIG_STATE, cmdtype=cmdtype, vp1=vp1, vp2=vp2, vp3=vp3.ljust(256, b"\0"))


def display_items(mode=5, trans=3, interval=10, loop=2, ratio=1, power=(730, 2200), location=b"Lobby=East",
                  storage=CFG["STORAGE_SD"], language=4, timezone=25):
    return [
        item(CFG["START"]),
        item(CFG["FIRMWARE_VER"], vp3=b"V105_130815"),
        item(CFG["OUTPUT_MODE"], vp1=mode),
        item(CFG["TRANS_MODE"], vp1=trans),
        item(CFG["SPLASH_INTERVAL"], vp1=interval),
        item(CFG["LOOP_MODE"], vp1=loop),
        item(CFG["LOOP_RATIO"], vp1=ratio),
        item(CFG["POWER_ON_OFF"], vp1=power[0], vp2=power[1]),
        item(CFG["BOX_LOCATION"], vp3=location),
        item(storage),
        item(CFG["LANGUAGE"], vp1=language),
        item(CFG["TIMEZONE"], vp1=timezone),
        item(CFG["END"]),
    ]


class SettingsItems(unittest.TestCase):
    def setUp(self):
        self.root = boxpeer.Root()

    def tearDown(self):
        self.root.close()

    def write(self, box_path, text):
        with open(self.root.path(box_path), "w") as f:
            f.write(text)

    def run_probe(self, mode):
        return subprocess.run([PROBE, mode], env=self.root.env(), capture_output=True, text=True, timeout=60)

    def messages(self):
        q = self.root.queue(42)
        out = []
        while True:
            got = q.recv(timeout=0.5)
            if got is None:
                return out
            mtype, text = got
            self.assertEqual(mtype, 1)
            self.assertEqual(len(text), 276)
            out.append(boxpeer.decode("state", text))

    def startup(self, config, network):
        self.write("/kyx/config.ini", config)
        self.write("/kyx/network.ini", network)
        r = self.run_probe("startup")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r.stdout, self.messages()

    def assert_messages(self, got, want):
        self.assertEqual(len(got), len(want), [(m["KeyVal"], m["cmdtype"]) for m in got])
        for n, (g, w) in enumerate(zip(got, want)):
            for field, value in w.items():
                self.assertEqual(g[field], value, "message %d field %s" % (n, field))

    def test_startup_sends_network_then_display_items_then_ready(self):
        out, got = self.startup(
            config_text(),
            "CMS_IP=198.51.100.7\nCMS_PORT=6000\nLAN_DHCP=0\nLAN_IP=192.0.2.20\nLAN_NETMASK=\n"
            "LAN_PDNS=192.0.2.1\nLAN_GATEWAY=\n")
        want = [item(CFG["STATIC_LAN"], vp3=b"192.0.2.20"), item(CFG["STATIC_DNS"], vp3=b"192.0.2.1"),
                item(CFG["CMS_IP"], vp3=b"198.51.100.7"), item(CFG["CMS_PORT"], vp3=b"6000")]
        want += display_items()
        want.append(dict(KeyVal=TRY_TO_PLAY, cmdtype=0, vp1=0, vp2=0, vp3=bytes(256)))
        self.assert_messages(got, want)
        self.assertIn("Send CMS IP 198.51.100.7 To IR\n", out)
        self.assertIn("send cms port 6000\nSend CMS port 6000 To IR\n", out)
        self.assertIn(" Send Config LOCATION = Lobby=East \n", out)
        self.assertIn("SEND CMD 1 TO IR\n", out)

    def test_every_fixed_address_item_in_order(self):
        _, got = self.startup(
            config_text(),
            "LAN_DHCP=0\nLAN_IP=192.0.2.20\nLAN_NETMASK=255.255.255.0\nLAN_PDNS=192.0.2.1\n"
            "LAN_GATEWAY=192.0.2.254\n")
        self.assert_messages(got[:4], [item(CFG["STATIC_LAN"], vp3=b"192.0.2.20"),
                                       item(CFG["STATIC_GATEWAY"], vp3=b"192.0.2.254"),
                                       item(CFG["STATIC_NETMASK"], vp3=b"255.255.255.0"),
                                       item(CFG["STATIC_DNS"], vp3=b"192.0.2.1")])
        self.assertEqual(got[4]["cmdtype"], CFG["START"])

    def test_power_off_unknown_storage_and_dhcp_without_server(self):
        out, got = self.startup(
            config_text(OPTION_POWERONOFF="off", DISPLAY_STORAGE="Default", OUTPORT_RESOLUTION="1280x800"),
            "CMS_IP=\nCMS_PORT=\nLAN_DHCP=1\nLAN_IP=\nLAN_NETMASK=\nLAN_PDNS=\nLAN_GATEWAY=\n")
        want = [item(CFG["DHCPC_LAN"])]
        want += display_items(mode=8, power=(10000, 10000), storage=CFG["STORAGE_USB"])
        self.assert_messages(got[:-1], want)
        self.assertIn("STORAGE UNKNOWN", out)

    def test_wifi_and_the_other_power_and_storage_values(self):
        cases = [
            ("on/06/05/23/59", "USB", (605, 2359), CFG["STORAGE_USB"]),
            ("sometimes", "HDD", (0, 0), CFG["STORAGE_HDD"]),
        ]
        for power, storage, times, code in cases:
            with self.subTest(power=power):
                _, got = self.startup(config_text(OPTION_POWERONOFF=power, DISPLAY_STORAGE=storage),
                                      "CMS_IP=cms.example.net\nLAN_DHCP=2\nWLAN_SSID=Cafe\n")
                want = [item(CFG["DHCPC_WLAN"]), item(CFG["CMS_IP"], vp3=b"cms.example.net")]
                want += display_items(power=times, storage=code)
                self.assert_messages(got[:-1], want)

    def test_out_of_range_numbers_go_out_as_factory_values(self):
        _, got = self.startup(config_text(OPTION_LANGUAGE="12", OPTION_TIMEZONE="40",
                                          DISPLAY_TRANSITION_EFFECT="9"), "LAN_DHCP=1\n")
        self.assert_messages(got[1:-1], display_items(trans=1, language=0, timezone=0))

    def test_a_long_device_name_is_cut_and_terminated(self):
        _, got = self.startup(config_text(BOX_LOCATION="x" * 400), "LAN_DHCP=1\n")
        loc = [m for m in got if m["KeyVal"] == CONFIG_STATE and m["cmdtype"] == CFG["BOX_LOCATION"]]
        self.assertEqual(len(loc), 1)
        self.assertEqual(loc[0]["vp3"], b"x" * 255 + b"\0")

    def test_a_failed_send_ends_the_front_end(self):
        r = self.run_probe("no-queue")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("error for sending MSG from ADV to stagehand", r.stdout)
        self.assertEqual(self.messages(), [])


if __name__ == "__main__":
    unittest.main()
