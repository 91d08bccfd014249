"""More of the fake management server: per-command delays, both connections
dropped when a command comes, connections refused for a while, builders of
the records the server pushes, and file transfers pushed as file-data
blocks."""
import select
import socket
import struct
import threading
import time

from kor_peers import FakeCms

STA_CMS_SHOULD_REBOOT = 0x10000
STA_CMS_SHOULD_UPDATE_PACKAGE = 0x10001
STA_CMS_SHOULD_UPDATE_FIRMWARE = 0x10002
STA_CMS_SHOULD_STOP_UPDATE_PACKAGE = 0x10003
STA_CMS_SHOULD_STOP_UPDATE_FIRMWARE = 0x10004
STA_CMS_FS_DATA = 0x10005
STA_CMS_SET_OVERLAY_INFO = 0x10006
STA_CMS_SET_DEVICE_NAME = 0x10007
STA_CMS_REQUEST_REMOVE_ALL_CONTENT = 0x10008
STA_CMS_SHOULD_TIME_SYNC = 0x10009


# ------------------------------------------------------ pushed records --
# Each builder gives the payload that follows the 16-byte header.
def overlay_info(otype, dtype, text=b"", datasize=None, speed=0, play_times=0, mac=b"", **info):
    """_STA_CMS_SET_OVERLAY_INFO_STRU: the MAC address, _CMS_OVERLAY_INFO,
    then the text (`datasize` defaults to its length)."""
    if isinstance(text, str):
        text = text.encode("latin-1")
    fields = [info.get(k, 0) for k in ("posX", "posY", "width", "height", "fontSize", "color")]
    fields += [dtype, otype, info.get("Channel", 0), info.get("Cam", 0), info.get("AlphaBlending", 0), speed,
               info.get("ticker_direction", 0)]
    body = mac[:8].ljust(8, b"\0") + struct.pack("<13IH62sI", *fields, play_times, b"",
                                                 len(text) if datasize is None else datasize)
    return body + text


def device_name(name, mac=b""):
    """_STA_CMS_SET_DEVICE_NAME_STRU: the MAC address and 32 bytes of name."""
    if isinstance(name, str):
        name = name.encode("latin-1")
    return mac[:8].ljust(8, b"\0") + name[:32].ljust(32, b"\0")


def remove_all(mac):
    """_CMD_CMS_REQUEST_REMOVE_ALL_CONTENT_STRU: the MAC address (six bytes
    and two unused) and 64 reserved bytes."""
    return mac[:8].ljust(8, b"\0") + bytes(64)


def stop_transfer(trans_id):
    """_STA_CMS_SHOULD_STOP_UPDATE_PACKAGE_STRU (both stop messages)."""
    return struct.pack("<I", trans_id)


def fs_data(serial, trans_id, last, ack, data):
    """_STA_CMS_FS_DATA_STRU: serial, transfer, last-block flag, the
    acknowledgement flag, the bytes."""
    return struct.pack("<IIIB", serial, trans_id, 1 if last else 0, 1 if ack else 0) + data


class FaultyCms(FakeCms):
    """delays: command id -> seconds the answer is held back; drop_on:
    command ids at which both connections are dropped; files: relative path
    -> bytes of the package's files, firmware_image: the image's bytes (sent
    once the box asks for them, in blocks of block_size, every ack_every-th
    block asking for an acknowledgement, which the sender waits for);
    transfer_fault: None, "serial_gap", "early_last", "extra_bytes",
    "stop_push", "drop_mid_file", "slow" (send_gap seconds between
    blocks)."""

    def __init__(self, delays=None, drop_on=(), files=None, firmware_image=None, block_size=1000, ack_every=0,
                 transfer_fault=None, send_gap=0.0, **kw):
        self.delays = dict(delays or {})
        self.drop_on = set(drop_on)
        self.delayed = []  # command ids whose answer is being held back
        self.files = dict(files or {})
        self.firmware_image = firmware_image
        self.block_size = block_size
        self.ack_every = ack_every
        self.transfer_fault = transfer_fault
        self.send_gap = send_gap
        self.sent = []  # (trans_id, serial, length, last, ack) of every file-data block pushed
        self._senders = []
        super().__init__(**kw)

    def read_command(self, sock):
        head = super().read_command(sock)
        cmd_id = head[2]
        if cmd_id in self.drop_on:
            self.drop_links()
            raise ConnectionError("dropped on command %d" % cmd_id)
        delay = self.delays.get(cmd_id)
        if delay:
            with self.lock:
                self.delayed.append(cmd_id)
            end = time.monotonic() + delay
            while time.monotonic() < end and not self._stop.is_set():
                # The box may give up meanwhile: its close ends the wait.
                readable, _, _ = select.select([sock], [], [], 0.05)
                if readable and not sock.recv(1, socket.MSG_PEEK):
                    raise ConnectionError("closed by the box while its answer was held back")
        if cmd_id in (1795, 1799):
            # The file follows the answer (which the serving thread sends now).
            body = head[4]
            if cmd_id == 1795:
                path = body[68:68 + 260].split(b"\0", 1)[0].decode("latin-1")
                trans_id = struct.unpack_from("<I", body, 332)[0]
                data, package = self.files.get(path, b""), True
            else:
                trans_id = struct.unpack_from("<I", body, 264)[0]
                data, package = self.firmware_image or b"", False
            t = threading.Thread(target=self._send_file, args=(trans_id, data, package), daemon=True)
            self._senders.append(t)
            t.start()
        return head

    def drop(self):
        self.drop_links()

    def refuse_for(self, seconds):
        """Refuses every connection for `seconds`: the port listens again
        after that."""
        port = self.port
        self._listener.close()
        time.sleep(seconds)
        lst = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        lst.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        lst.bind(("127.0.0.1", port))
        lst.listen(16)
        self._listener = lst
        t = threading.Thread(target=self._accept_loop, daemon=True)
        t.start()
        self._threads.append(t)

    def stopped(self, trans_id):
        return any(r["fields"]["trans_id"] == trans_id for r in self.records if r["cmd_id"] in (1797, 1800)
                   and "fields" in r)

    def acked(self, trans_id, serial, package):
        cmd = 1796 if package else 1801
        return any(r["cmd_id"] == cmd and r["fields"]["serial"] == serial and r["fields"]["trans_id"] == trans_id
                   for r in self.records)

    def progress(self, trans_id=None):
        """The progress reports (1802) the box sent, field by field."""
        return [r["fields"] for r in self.records if r["cmd_id"] == 1802
                and (trans_id is None or r["fields"]["trans_id"] == trans_id)]

    def _send_file(self, trans_id, data, package):
        fault = self.transfer_fault
        size = self.block_size
        blocks = [data[i:i + size] for i in range(0, len(data), size)] or [b""]
        if fault == "extra_bytes":
            blocks[-1] += b"!" * 10
        serial = 0
        for n, block in enumerate(blocks):
            if self._stop.is_set() or self.stopped(trans_id):
                return
            last = n == len(blocks) - 1
            if fault == "early_last" and n == 0 and len(blocks) > 1:
                last = True
            ack = self.ack_every and ((n + 1) % self.ack_every == 0 or last)
            try:
                self.push(STA_CMS_FS_DATA, fs_data(serial, trans_id, last, ack, block))
            except (OSError, AssertionError):
                return
            with self.lock:
                self.sent.append((trans_id, serial, len(block), last, bool(ack)))
            if last:
                return
            if ack:
                end = time.monotonic() + 10
                while not self.acked(trans_id, serial, package) and time.monotonic() < end:
                    if self._stop.is_set():
                        return
                    time.sleep(0.005)
            if n == 1 and fault == "stop_push":
                self.push(STA_CMS_SHOULD_STOP_UPDATE_PACKAGE if package else STA_CMS_SHOULD_STOP_UPDATE_FIRMWARE,
                          stop_transfer(trans_id))
                return
            if n == 1 and fault == "drop_mid_file":
                self.drop_links()
                return
            if self.send_gap:
                time.sleep(self.send_gap)
            serial += 2 if (fault == "serial_gap" and n == 0) else 1
