"""Runs a test program in a network namespace of its own.

Programs with fixed loopback ports (the management link) and tests that
change interfaces or mounts must never touch the host, and tests run in
parallel. enter() re-runs the calling program under unshare with a fresh
network namespace (and, on request, a mount namespace), then brings up lo
and adds eth0: one end of a veth pair with a fixed MAC address and IPv4
address, standing for the box's wired interface.

Call it first thing in a test program, before any thread or peer starts.
"""
import os
import subprocess
import sys

ETH0_MAC = "02:00:5e:10:20:30"
ETH0_ADDR = "192.0.2.10"
ETH0_PREFIX = 24
_MARK = "BOX_TEST_NETNS"


def _ip(*args):
    subprocess.run(["ip", *args], check=True)


def _set_up():
    with open("/proc/self/net/dev") as f:
        if any(line.strip().startswith("eth0:") for line in f):
            return  # laid out already (a program started by a test that entered)
    _ip("link", "set", "lo", "up")
    _ip("link", "add", "eth0", "type", "veth", "peer", "name", "eth0peer")
    _ip("link", "set", "eth0", "address", ETH0_MAC)
    _ip("addr", "add", "%s/%d" % (ETH0_ADDR, ETH0_PREFIX), "dev", "eth0")
    _ip("link", "set", "eth0peer", "up")
    _ip("link", "set", "eth0", "up")


def enter(mounts=False):
    """Re-executes this program in its own network namespace (and mount
    namespace with mounts=True) unless it already runs in one; then lays out
    lo and eth0."""
    if os.environ.get(_MARK) != "1":
        cmd = ["unshare", "-n"]
        if mounts:
            cmd.append("-m")
        if os.geteuid() != 0:
            cmd.append("-r")
        env = dict(os.environ)
        env[_MARK] = "1"
        sys.stdout.flush()
        sys.stderr.flush()
        os.execvpe("unshare", cmd + [sys.executable] + sys.argv, env)
    _set_up()


def eth0_mac_bytes():
    return bytes(int(x, 16) for x in ETH0_MAC.split(":"))


def eth0_addr_network_order():
    """eth0's address as the 32-bit word a record holds it in (network
    order, read little-endian)."""
    import socket
    import struct
    return struct.unpack("<I", socket.inet_aton(ETH0_ADDR))[0]


def drop_eth0_address():
    _ip("addr", "flush", "dev", "eth0")


def restore_eth0_address():
    _ip("addr", "flush", "dev", "eth0")
    _ip("addr", "add", "%s/%d" % (ETH0_ADDR, ETH0_PREFIX), "dev", "eth0")
