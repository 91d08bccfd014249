"""Peers of the management programs on the loopback link, for tests that run
in a network namespace of their own (the ports are the fixed ones).

FakeBridge stands for mgmt_bridge: it binds the reply and status ports,
sends any request (or any bytes) to the agent and reads every status block.
FakeAgent stands for mgmt_agent: it binds the request port, answers each
request from a table, pushes any status block and records everything.
"""
import socket
import threading
import time

import cms_codec as cc

SO_RCVBUFFORCE = 33


def _udp(port, rcvbuf=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    if rcvbuf:
        try:
            s.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, rcvbuf)
        except OSError:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind(("127.0.0.1", port))
    return s


class _Recorder:
    def __init__(self):
        self.cond = threading.Condition()
        self.items = []

    def add(self, item):
        with self.cond:
            self.items.append(item)
            self.cond.notify_all()

    def wait(self, pred, timeout, start=0):
        """The first item from index `start` on that satisfies pred, or None."""
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for it in self.items[start:]:
                    if pred(it):
                        return it
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def snapshot(self):
        with self.cond:
            return list(self.items)


class FakeBridge:
    def __init__(self):
        self.rep = _udp(cc.REPLY_PORT)
        self.sta = _udp(cc.STATUS_PORT, rcvbuf=64 * 40000)
        self.serial = 0
        self.status = _Recorder()  # (monotonic time, decoded block)
        self._stop = False
        self._thread = threading.Thread(target=self._read_status, daemon=True)
        self._thread.start()

    def _read_status(self):
        while not self._stop:
            try:
                data, addr = self.sta.recvfrom(65536)
            except OSError:
                return
            if self._stop:
                return
            t = time.monotonic()
            if len(data) != cc.STA_SIZE:
                self.status.add((t, {"bad_size": len(data), "from": addr}))
                continue
            d = cc.decode_sta(data)
            d["from"] = addr
            self.status.add((t, d))

    def close(self):
        self._stop = True
        for s in (self.rep, self.sta):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()
        self._thread.join(5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send_raw(self, data):
        self.rep.sendto(data, ("127.0.0.1", cc.AGENT_PORT))

    def send(self, cmd, serial=None, **fields):
        if serial is None:
            self.serial += 1
            serial = self.serial
        self.send_raw(cc.encode_cmd(cmd, serial, **fields))
        return serial

    def reply(self, timeout=5.0):
        """The next reply, or None."""
        self.rep.settimeout(timeout)
        try:
            data, addr = self.rep.recvfrom(65536)
        except socket.timeout:
            return None
        assert addr == ("127.0.0.1", cc.AGENT_PORT), addr
        return cc.decode_rep(data)

    def request(self, cmd, timeout=5.0, **fields):
        serial = self.send(cmd, **fields)
        rep = self.reply(timeout)
        assert rep is None or rep["cmd_serial"] == serial, (rep, serial)
        return rep

    def wait_status(self, code, timeout=10.0, start=0):
        """(time, block) of the first status block of that code from index
        `start` on, or None."""
        return self.status.wait(lambda it: it[1].get("sta_type") == code, timeout, start)

    def codes(self):
        return [b.get("sta_type") for _, b in self.status.snapshot()]

    def count(self):
        return len(self.status.snapshot())


class FakeAgent:
    """Answers requests from `table`: code -> dict of reply fields (success,
    vs_error, ...), or a callable (decoded request -> dict or None for no
    reply). Codes not in the table get success true and vs_error ok."""

    def __init__(self, table=None, delay=0.0):
        self.sock = _udp(cc.AGENT_PORT)
        self.table = table if table is not None else {}  # the caller may change it as it goes
        self.delay = delay
        self.requests = _Recorder()  # (monotonic time, decoded request, sender)
        self._stop = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop:
            try:
                data, addr = self.sock.recvfrom(65536)
            except OSError:
                return
            if self._stop:
                return
            if len(data) != cc.CMD_SIZE:
                continue
            req = cc.decode_cmd(data)
            self.requests.add((time.monotonic(), req, addr))
            answer = self.table.get(req["cmd"], {"success": True, "vs_error": cc.VS_OK})
            if callable(answer):
                answer = answer(req)
            if answer is None:
                continue
            answer = dict(answer)
            result = answer.pop("cmd_result", cc.RESULT_OK)
            if self.delay:
                time.sleep(self.delay)
            try:
                self.sock.sendto(cc.encode_rep(req["cmd"], req["cmd_serial"], result, **answer), addr)
            except OSError:
                return

    def push(self, sta, **fields):
        """Sends a status block from the agent's port to the bridge."""
        self.sock.sendto(cc.encode_sta(sta, **fields), ("127.0.0.1", cc.STATUS_PORT))

    def push_raw(self, data):
        self.sock.sendto(data, ("127.0.0.1", cc.STATUS_PORT))

    def wait_request(self, cmd, timeout=10.0, start=0):
        return self.requests.wait(lambda it: it[1]["cmd"] == cmd, timeout, start)

    def all_requests(self):
        return [r for _, r, _ in self.requests.snapshot()]

    def close(self):
        self._stop = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self._thread.join(5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
