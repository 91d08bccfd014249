"""Runs a test in a network namespace of its own: the stream recorder's
ports (14000 and up, 13000) are fixed, so its tests must not share the
host's loopback with anything else.

enter() re-runs the calling script under `unshare -n` and, inside, brings
the namespace's own loopback up."""
import os
import subprocess
import sys

_MARK = "BOX_TEST_NETNS"


def enter():
    if os.environ.get(_MARK) != "1":
        env = dict(os.environ, **{_MARK: "1"})
        os.execvpe("unshare", ["unshare", "-n", sys.executable] + sys.argv, env)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
