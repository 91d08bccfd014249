"""Per-command faults of the fake management server: a delay before the
answer to a command, and both connections dropped when a command comes."""
import select
import socket
import time

from kor_peers import FakeCms


class FaultyCms(FakeCms):
    def __init__(self, delays=None, drop_on=(), **kw):
        self.delays = dict(delays or {})
        self.drop_on = set(drop_on)
        self.delayed = []  # command ids whose answer is being held back
        super().__init__(**kw)

    def read_command(self, sock):
        head = super().read_command(sock)
        cmd_id = head[2]
        if cmd_id in self.drop_on:
            self.drop()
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
        return head

    def drop(self):
        """Closes every connection of the box."""
        with self.lock:
            socks = list(self._socks)
        for s in socks:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
