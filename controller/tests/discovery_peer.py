"""The other boxes on the network, as box discovery meets them, written from
the discovery tables alone: the 888-byte announcement that comes to UDP port
10001 as a broadcast, and the answers that go back to port 15000 through the
group 239.255.255.255 or directly, the name at offset 36.

Everything here runs inside a network namespace of the test's own
(`isolate()`), where a veth pair stands for the box's wired network: the
box's end is named eth0 (10.0.0.5), the peer's end peer0 (10.0.0.6)."""
import ctypes
import ctypes.util
import socket
import struct
import subprocess
import threading
import time

BOX_ADDRESS, PEER_ADDRESS = "10.0.0.5", "10.0.0.6"
ANNOUNCE_PORT, ANSWER_PORT, GROUP = 10001, 15000, "239.255.255.255"
CLONE_NEWNET = 0x40000000
IP_PKTINFO = 8

# The announcement: (offset, width, field).
ANNOUNCEMENT = [(0, 4, "sync"), (4, 4, "size"), (8, 4, "cmd_id"), (12, 4, "c_id"), (92, 64, "address"),
                (156, 4, "answer_port")]
ANNOUNCEMENT_SIZE = 888
NAME_AT = 36


def _sh(*argv):
    subprocess.run(argv, check=True)


def isolate():
    """Moves this process (and what it starts later) into a network namespace
    of its own and lays out the veth pair in it."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "unshare(CLONE_NEWNET)")
    _sh("ip", "link", "set", "lo", "up")
    _sh("ip", "link", "add", "eth0", "type", "veth", "peer", "name", "peer0")
    # Both ends live in this one namespace: packets from one local address to
    # the other are taken in rather than dropped as coming from ourselves.
    for dev in ("all", "default", "eth0", "peer0"):
        for key, value in (("accept_local", "1"), ("rp_filter", "0")):
            with open("/proc/sys/net/ipv4/conf/%s/%s" % (dev, key), "w") as f:
                f.write(value)
    _sh("ip", "addr", "add", PEER_ADDRESS + "/24", "dev", "peer0")
    _sh("ip", "link", "set", "peer0", "up")
    _sh("ip", "link", "set", "eth0", "up")
    set_box_address(True)


def set_box_address(on):
    """Gives eth0 its address (or takes it away); the routes that carry the
    broadcast and the group out of eth0 are laid again either way."""
    if on:
        subprocess.run(["ip", "addr", "replace", BOX_ADDRESS + "/24", "dev", "eth0"], check=True)
    else:
        subprocess.run(["ip", "addr", "flush", "dev", "eth0"], check=True)
    _sh("ip", "route", "replace", "default", "dev", "eth0")
    _sh("ip", "route", "replace", "224.0.0.0/4", "dev", "eth0")


def decode_announcement(data):
    out = {}
    for off, width, name in ANNOUNCEMENT:
        raw = data[off:off + width]
        out[name] = raw if name in ("sync", "address") else struct.unpack("<I", raw)[0]
    known = set()
    for off, width, _ in ANNOUNCEMENT:
        known.update(range(off, off + width))
    out["rest"] = bytes(data[i] for i in range(len(data)) if i not in known)
    return out


def answer(name, size=None):
    """An answer datagram: zeros, the name at 36 with its terminator, zeros
    up to `size` when given."""
    data = bytes(NAME_AT) + name + b"\0"
    if size is not None:
        data = data + bytes(max(0, size - len(data)))
    return data


class Peer:
    """Receives announcements on peer0 and answers each with the datagrams of
    the next entry of `plan` (a list per announcement of (bytes, "group" or
    "direct")), spread over `spread` seconds."""

    def __init__(self, plan=(), spread=0.0):
        self.plan = [list(p) for p in plan]
        self.spread = spread
        self.announcements = []  # (data, source, destination address)
        self.listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.listen.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"peer0")
        self.listen.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
        self.listen.bind(("0.0.0.0", ANNOUNCE_PORT))
        self.listen.settimeout(0.1)
        self.out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(PEER_ADDRESS))
        self.out.bind((PEER_ADDRESS, 0))
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stop.is_set():
            try:
                data, anc, _, source = self.listen.recvmsg(4096, 64)
            except socket.timeout:
                continue
            dest = None
            for level, kind, payload in anc:
                if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                    dest = socket.inet_ntoa(payload[8:12])
            self.announcements.append((data, source, dest))
            answers = self.plan.pop(0) if self.plan else []
            gap = self.spread / len(answers) if answers else 0
            for data, how in answers:
                to = (GROUP if how == "group" else BOX_ADDRESS, ANSWER_PORT)
                self.out.sendto(data, to)
                if gap:
                    time.sleep(gap)

    def close(self):
        self.stop.set()
        self.thread.join(5)
        self.listen.close()
        self.out.close()
