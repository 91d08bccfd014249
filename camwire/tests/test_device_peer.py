"""camwire against a fake camera over loopback: version exchange, login on the
command and status connections, the queries that follow, the client key,
and every fault switch of the peer."""
import os
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kor_peers import FakeDevice, closed_port, run_probe, wait_closed  # noqa: E402

ERR_OK = 0xF0000000
LOST = 0xF0020000
USER = FakeDevice.USER
PASSWORD = FakeDevice.PASSWORD


def by_event(records, event):
    found = [r for r in records if r.get("event") == event]
    assert len(found) == 1, records
    return found[0]


class LoginTest(unittest.TestCase):
    def test_login_and_queries(self):
        with FakeDevice() as dev:
            records, out = run_probe(["device", dev.port, "user=" + USER, "pass=" + PASSWORD, "super=1", "cam=2"])
            login = by_event(records, "login")
            self.assertTrue(login["got"])
            self.assertEqual(login["result"], 0)
            self.assertEqual(login["type"], 0)
            self.assertTrue(login["same_object"])
            self.assertEqual(dev.errors, [])

            # Two connections, each greeted with its own server key; the
            # device deciphered user and password with that key.
            logins = dev.logins()
            self.assertEqual([(l["conn"], l["login_type"]) for l in logins], [(0, 0), (1, 3)])
            self.assertNotEqual(logins[0]["key"], logins[1]["key"])
            for l in logins:
                self.assertEqual(l["user"], USER)
                self.assertEqual(l["password"], PASSWORD)
                self.assertEqual(l["super_user"], 1)
                self.assertEqual(l["size"], 88)
            self.assertEqual(logins[0]["c_id"], 0)
            self.assertEqual(logins[1]["c_id"], dev.client_id)

            # The command connection: version, login, capability with the
            # stream list and codec details, the client key, then the connect
            # thread's capability, permission and dome queries.
            cmd_conn = dev.connections[0]["commands"]
            self.assertEqual([c["cmd_id"] for c in cmd_conn],
                             [3, 1, 8, 439, 133, 133, 2561, 8, 439, 133, 133, 13, 56, 50, 50])
            for c in cmd_conn[2:]:
                self.assertEqual(c["c_id"], dev.client_id, c)
            self.assertEqual([c["stream_no"] for c in cmd_conn if c["cmd_id"] == 133], [0, 1, 0, 1])
            self.assertTrue(all(c["camera_no"] == 2 for c in cmd_conn if c["cmd_id"] in (439, 133)))
            self.assertEqual([c["dome_no"] for c in cmd_conn if c["cmd_id"] == 56], [2])
            self.assertEqual([c["cmd_id"] for c in dev.connections[1]["commands"]], [3, 1])

            # What the library kept and handed over.
            self.assertEqual(login["client_id"], dev.client_id)
            self.assertEqual(login["device_type"], FakeDevice.DEVICE_TYPE)
            self.assertEqual(login["vs_version"], FakeDevice.PROTOCOL_VERSION)
            self.assertEqual(login["cam_index"], 2)
            self.assertEqual(login["state"], 4)
            self.assertEqual(login["cap_device_type"], FakeDevice.DEVICE_TYPE)
            self.assertEqual(login["cap_num_camera"], 4)
            self.assertEqual(login["cap_device_name"], "FakeCam-01")
            self.assertEqual((login["cap_encrypt"], login["cap_codec_detail3"]), (1, 1))
            self.assertEqual(login["perm"], list(range(1, 19)))
            self.assertEqual(login["stream_count"], 2)
            self.assertEqual(login["codec_count"], [3, 1, 0, 0, 0, 0, 0, 0])
            self.assertEqual(login["codec_0_2_type"], 102)
            self.assertEqual(login["codec_1_0_type"], 110)
            self.assertEqual((login["codec_0_2_x"], login["codec_0_2_y"]), (640, 482))
            self.assertTrue(login["ptz"])
            self.assertEqual(login["dome_name"], "Pelco_D")
            self.assertEqual((login["dome_address"], login["dome_baud"]), (7, 9600))
            self.assertTrue(login["cms_view_null"])
            self.assertIn("Convert IIPCamXConnection pointer to KorXCMSConnection pointer failed", out)
            self.assertTrue(login["support_video"])
            self.assertFalse(login["support_raw"])
            # The RS-485 pass-through: the camera index as the port, at most
            # 236 data bytes; a longer frame is refused before anything is sent.
            self.assertEqual((login["rs485_small"], login["rs485_max"]), (ERR_OK, ERR_OK))
            self.assertEqual(login["rs485_big"], 0xF0000016)
            rs = [c for c in cmd_conn if c["cmd_id"] == 50]
            self.assertEqual([(c["size"], c["rs485_no"]) for c in rs], [(27, 2), (256, 2)])
            self.assertEqual(rs[0]["data"], bytes(0xA0 + i for i in range(7)))
            # A second connect on the live link is refused and changes nothing.
            self.assertEqual(login["second_connect"], 1)
            self.assertEqual(login["state_after"], 4)
            self.assertIn("Cur State is not disconnected", out)

            # The client key went out under the server key, inside the wrapper.
            wrap = [c for c in cmd_conn if c["cmd_id"] == 2561][0]
            self.assertEqual((wrap["mask"], wrap["payload_len"], wrap["size"]), (2, 288, 36 + 288))
            self.assertEqual((wrap["inner_sync"], wrap["inner_size"], wrap["inner_id"], wrap["inner_cid"]),
                             (b"kOrV", 288, 2562, dev.client_id))
            self.assertEqual((wrap["camIndex"], wrap["algorithm"], wrap["videoEncrypt"], wrap["keylength"]),
                             (0, 0, 0, 128))
            key = dev.client_keys[0]
            self.assertEqual(key[128:], b"\0" * 128)
            self.assertGreater(len(set(key[:128])), 40)

            disc = by_event(records, "disconnect")
            self.assertLess(disc["elapsed_ms"], 2000)
            self.assertEqual(disc["login_calls"], 1)
            self.assertIn("Invalid Handle", out)
            # The password is never logged.
            self.assertNotIn(PASSWORD, out)
            self.assertTrue(wait_closed(dev))
            self.assertEqual(disc["fds_after"], disc["fds_before"])

    def test_client_keys_differ_between_links(self):
        keys = []
        for _ in range(2):
            with FakeDevice() as dev:
                records, _ = run_probe(["device", dev.port, "user=" + USER, "pass=" + PASSWORD])
                self.assertEqual(by_event(records, "login")["result"], 0)
                keys.append(dev.client_keys[0][:128])
        self.assertNotEqual(keys[0], keys[1])

    def test_stream_and_codec_counts_are_held_to_the_record(self):
        # A device announcing more streams and codecs than the record holds:
        # 8 streams are asked for, at most 6 codecs each are kept.
        with FakeDevice(stream_total=12, codec_totals=(9,) * 12) as dev:
            records, _ = run_probe(["device", dev.port, "user=" + USER, "pass=" + PASSWORD])
            login = by_event(records, "login")
            self.assertEqual(login["result"], 0)
            self.assertEqual(login["stream_count"], 8)
            self.assertEqual(login["codec_count"], [6] * 8)
            asked = [c["stream_no"] for c in dev.connections[0]["commands"] if c["cmd_id"] == 133]
            self.assertEqual(asked, list(range(8)) * 2)

    def test_long_user_name_is_cut_to_31_characters(self):
        with FakeDevice(user="u" * 31) as dev:
            records, _ = run_probe(["device", dev.port, "user=" + "u" * 40, "pass=" + PASSWORD])
            self.assertEqual(by_event(records, "login")["result"], 0)
            self.assertEqual(dev.logins()[0]["user"], "u" * 31)

    def test_wrong_password_is_a_failed_login(self):
        with FakeDevice() as dev:
            records, out = run_probe(["device", dev.port, "user=" + USER, "pass=guess"])
            login = by_event(records, "login")
            self.assertEqual(login["result"], 1)
            self.assertEqual(dev.logins()[0]["password"], "guess")
            self.assertIn("Login Failed Error: ", out)
            self.assertIn("Command Login failed", out)

    def test_disabled_dome_leaves_no_ptz_controller(self):
        with FakeDevice(dome_enable=0) as dev:
            records, _ = run_probe(["device", dev.port, "user=" + USER, "pass=" + PASSWORD])
            login = by_event(records, "login")
            self.assertEqual(login["result"], 0)
            self.assertFalse(login["ptz"])

    def test_device_without_encrypted_commands_gets_no_client_key(self):
        with FakeDevice(encrypt=False, stream_total=0) as dev:
            records, _ = run_probe(["device", dev.port, "user=" + USER, "pass=" + PASSWORD])
            login = by_event(records, "login")
            self.assertEqual(login["result"], 0)
            self.assertEqual(login["stream_count"], 0)
            ids = [c["cmd_id"] for c in dev.connections[0]["commands"]]
            self.assertNotIn(2561, ids)
            self.assertEqual(ids[:8], [3, 1, 8, 439, 8, 439, 13, 56])


class FaultTest(unittest.TestCase):
    # fault switch -> the log line that names the failure
    CASES = {
        "bad_sync": "Invalid INIT_IDENTIFY: sync error",
        "wrong_reply_id": "REP_GET_VERSION content invalid",
        "login_error": "Login failed.Err: 0xf0000009",
        "mid_close": "Recv REP_GET_VERSION Failed",
        "silence": "Recv SVR INIT_IDENTIFY failed",
    }

    def test_handshake_faults_end_in_login_result_1(self):
        for fault, line in self.CASES.items():
            with self.subTest(fault=fault), FakeDevice(fault=fault) as dev:
                start = time.monotonic()
                records, out = run_probe(["device", dev.port, "user=" + USER, "pass=" + PASSWORD,
                                          "recv_ms=1000", "send_ms=1000"], timeout=30)
                login = by_event(records, "login")
                self.assertTrue(login["got"])
                self.assertEqual(login["result"], 1)
                self.assertIn(line, out)
                self.assertIn("Command Login failed", out)
                self.assertLess(by_event(records, "disconnect")["elapsed_ms"], 1000)
                self.assertLess(time.monotonic() - start, 10)
                self.assertTrue(wait_closed(dev), fault)
                disc = by_event(records, "disconnect")
                self.assertEqual(disc["fds_after"], disc["fds_before"], fault)

    def test_refused_connection(self):
        records, out = run_probe(["device", closed_port(), "user=" + USER, "pass=" + PASSWORD])
        self.assertEqual(by_event(records, "login")["result"], 1)
        self.assertIn("connect error", out)
        self.assertIn("Create command connection failed", out)

    def test_huge_length_is_a_lost_link_not_an_allocation(self):
        with FakeDevice(fault="huge_length") as dev:
            records, out = run_probe(["device", dev.port, "user=" + USER, "pass=" + PASSWORD])
            login = by_event(records, "login")
            # The key update fails, which the login does not depend on; the
            # queries after it find the link closed.
            self.assertEqual(login["result"], 0)
            self.assertIn("over limit", out)
            self.assertFalse(login["ptz"])
            self.assertEqual(login["cap_device_type"], 0)

    def test_bad_port_numbers(self):
        for port in (0, 65536):
            with self.subTest(port=port):
                records, out = run_probe(["device", port])
                self.assertEqual(by_event(records, "login")["result"], 1)
                self.assertIn("Invalid Command Port Range : %d" % port, out)

    def test_disconnect_breaks_off_a_silent_login(self):
        with FakeDevice(fault="silence") as dev:
            records, out = run_probe(["device", dev.port, "user=" + USER, "pass=" + PASSWORD, "recv_ms=15000",
                                      "early=1"])
            disc = by_event(records, "disconnect")
            self.assertLess(disc["elapsed_ms"], 2000)
            # The connect thread reported its failure before the handle went.
            self.assertEqual(disc["login_calls"], 1)
            self.assertEqual(disc["result"], 1)
            self.assertEqual(disc["fds_after"], disc["fds_before"])


class OutOfStepTest(unittest.TestCase):
    def test_refused_key_reply_leaves_no_command_to_read_it(self):
        # The client key's answer is longer than camwire takes (1 MiB + 8
        # bytes): the queries after the login must not read its rest as
        # their replies.
        with FakeDevice(fault="big_key_reply") as dev:
            # A long receive time-out: the lost link comes from the refused answer.
            records, out = run_probe(["device", dev.port, "user=" + USER, "pass=" + PASSWORD, "recv_ms=30000",
                                      "wait_event:0x80B1"])
            login = by_event(records, "login")
            self.assertEqual(login["result"], 0)
            # The shut-down link is reported as lost.
            self.assertEqual([r["ok"] for r in records if "op" in r], [True])
            self.assertIn("over limit", out)
            self.assertIn("out of step", out)
            self.assertEqual(login["cap_device_type"], 0)
            self.assertEqual(login["cap_device_name"], "")
            self.assertEqual(login["perm"], [0] * 18)
            self.assertFalse(login["ptz"])
            self.assertEqual((login["rs485_small"], login["rs485_max"]), (LOST, LOST))
            # Nothing went out after the refused answer.
            self.assertEqual([c["cmd_id"] for c in dev.connections[0]["commands"]], [3, 1, 8, 439, 133, 133, 2561])
            self.assertTrue(wait_closed(dev))
            disc = by_event(records, "disconnect")
            self.assertEqual(disc["fds_after"], disc["fds_before"])

    def test_disconnect_breaks_off_the_queries_after_login(self):
        # The device stops answering once both logins are done; at a 5 s
        # receive time-out a disconnect must not wait for each query in turn.
        with FakeDevice(fault="query_silence") as dev:
            def asked():
                with dev.lock:
                    return any(c["cmd_id"] == 8 for c in dev.connections[0]["commands"]) if dev.connections else False
            records, out = run_probe(["device", dev.port, "user=" + USER, "pass=" + PASSWORD, "recv_ms=5000",
                                      "early=input"], when=asked)
            disc = by_event(records, "disconnect")
            self.assertLess(disc["elapsed_ms"], 200)
            self.assertEqual((disc["login_calls"], disc["result"]), (1, 1))
            self.assertEqual(disc["fds_after"], disc["fds_before"])
            self.assertTrue(wait_closed(dev))


if __name__ == "__main__":
    unittest.main(verbosity=2)
