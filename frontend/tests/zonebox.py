"""What the zone system tests share: a box root with the real stagehand and
showdeck under a test clock, a scenario written into the package, a queue
peer for content commands (as the management bridge sends them), an HTTP
peer on 127.0.0.1, the journal of the outside programs, the root's running
scrollers, and screenshots of screen regions compared with reference PNGs.

The callers put tools/tests (boxpeer) and controller/tests (stagehand_run)
on the module path first."""
import http.server
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time

import boxpeer
import stagehand_run

C = dict(START=0, DELETE=2, MSG_MEDIA=4, PLAY=5, BACKTO_MENU=7, CLR_MSG_MEDIA=32, BG=33, RSS=34, IN_COUNT=35,
         STAY_COUNT=36, MSG_NEW=39)
IR_MENU = 0xF00FFB04
SCROLLERS = ("play_gfx_11_Hori", "play_gfx_12_Vertical", "play_gfx_13_Hori_Rss", "play_gfx_13_Hori_Rss_L",
             "play_gfx_13_Hori_Rss_Multi")
CONFIG_INI = ("OUTPUT_PORT_TYPE=HDMI\nOUTPORT_RESOLUTION=720p\nDISPLAY_STORAGE=SD\nDISPLAY_INTERVAL=5\n"
              "DISPLAY_TRANSITION_EFFECT=1\nDISPLAY_AUDIO_VOLUME=3\nDISPLAY_LOOP_MODE=0\nOPTION_LANGUAGE=0\n"
              "OPTION_POWERONOFF=off\nBOX_LOCATION=Lobby\nDISPLAY_LOOP_RATIO=0\nOPTION_TIMEZONE=0\n")
NETWORK_INI = "CMS_IP=\nCMS_PORT=\nLAN_DHCP=1\n"
REF_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ref")


# --- the HTTP peer ----------------------------------------------------------
class HttpPeer:
    """An HTTP server on 127.0.0.1. Each path answers with a route: a body
    with a status, a redirect, silence (the connection is held and never
    answered), or a list of such answers taken one a request (the last one
    stays). Every request is recorded as its path with its query."""

    def __init__(self):
        self.routes = {}
        self.requests = []
        self.release = threading.Event()
        peer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                peer.requests.append(self.path)
                route = peer.take(self.path.split("?")[0])
                if route is None:
                    route = dict(status=404, body=b"not here")
                if route.get("silent"):
                    peer.release.wait(120)
                    return
                status = route.get("status", 200)
                self.send_response(status)
                if "redirect" in route:
                    self.send_header("Location", route["redirect"])
                body = route.get("body", b"")
                if isinstance(body, str):
                    body = body.encode("utf-8")
                self.send_header("Content-Type", route.get("type", "text/plain; charset=utf-8"))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def route(self, path, *answers, **answer):
        self.routes[path] = list(answers) if answers else [answer]

    def take(self, path):
        answers = self.routes.get(path)
        if not answers:
            return None
        return answers.pop(0) if len(answers) > 1 else answers[0]

    def url(self, path=""):
        return "http://127.0.0.1:%d%s" % (self.server.server_address[1], path)

    def asked(self, path):
        return [r for r in self.requests if r.split("?")[0] == path]

    def close(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()


def rss(*titles, raw_items=None):
    """An RSS 2.0 document with an item per title (None: an item without
    one)."""
    items = raw_items if raw_items is not None else "".join(
        "<item>%s<link>http://example.invalid/%d</link></item>" % (
            "" if t is None else "<title>%s</title>" % t, i) for i, t in enumerate(titles))
    return ('<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>Feed</title>'
            '<link>http://example.invalid/</link><description>d</description><language>en</language>'
            '%s</channel></rss>' % items)


# --- pictures ---------------------------------------------------------------
def read_png(path):
    return boxpeer.ppm(subprocess.run(["pngtopnm", path], capture_output=True, check=True).stdout)


def write_png(path, pic):
    w, h, rgb = pic
    data = b"P6\n%d %d\n255\n" % (w, h) + rgb
    with open(path, "wb") as f:
        f.write(subprocess.run(["pnmtopng"], input=data, capture_output=True, check=True).stdout)


def crop(pic, x, y, w, h):
    pw, ph, rgb = pic
    rows = [rgb[((y + r) * pw + x) * 3:((y + r) * pw + x + w) * 3] for r in range(h)]
    return w, h, b"".join(rows)


def differing(a, b, tolerance=2):
    """How many pixels of two pictures of one size differ by more than the
    tolerance in a channel."""
    assert a[:2] == b[:2], (a[:2], b[:2])
    n = 0
    for i in range(0, len(a[2]), 3):
        if any(abs(a[2][i + k] - b[2][i + k]) > tolerance for k in range(3)):
            n += 1
    return n


def matches_reference(test, pic, name, rows=None):
    """The picture against frontend/tests/ref/<name>.png (written first when
    BOX_UPDATE_REFS is set), or against its first `rows` rows."""
    path = os.path.join(REF_DIR, name + ".png")
    if rows is None and (os.environ.get("BOX_UPDATE_REFS") or not os.path.exists(path)):
        if not os.environ.get("BOX_UPDATE_REFS"):
            test.fail("no reference picture %s (run with BOX_UPDATE_REFS=1 to make it)" % path)
        write_png(path, pic)
    ref = read_png(path)
    if rows is not None:
        ref = crop(ref, 0, 0, ref[0], rows)
    test.assertEqual(ref[:2], pic[:2], name)
    bad = differing(ref, pic)
    test.assertLessEqual(bad, ref[0] * ref[1] // 1000, "%d pixels of %s differ from its reference" % (bad, name))


def ocr(path, psm=7):
    """What tesseract reads in a picture, given a margin around it."""
    pnm = subprocess.run(["pngtopnm", path], capture_output=True, check=True).stdout
    padded = subprocess.run(["pnmpad", "-top", "20", "-bottom", "20", "-left", "20", "-right", "20"], input=pnm,
                            capture_output=True, check=True).stdout
    r = subprocess.run(["tesseract", "-", "-", "--psm", str(psm)], input=padded, capture_output=True)
    return r.stdout.decode("utf-8", "replace").strip()


# --- the box ----------------------------------------------------------------
class ZoneBox:
    """A root whose package holds only the scenario a test writes, with the
    box's two programs under a test clock running `speed` times as fast as
    real time, and the scrollers' pass length (and held strip) set."""

    def __init__(self, test, speed=8.0, pass_ms=400, hold=None, config=CONFIG_INI):
        self.test = test
        self.root = boxpeer.Root()
        self.q41 = self.root.queue(41)
        self.procs, self.outs = {}, {}
        shutil.rmtree(self.root.path("/opt/Scenario/Sample"))
        self.write("/kyx/config.ini", config)
        self.write("/kyx/network.ini", NETWORK_INI)
        conf = "SCROLL_PASS_MS=%d\n" % pass_ms + ("SCROLL_HOLD=%d\n" % hold if hold is not None else "")
        self.write("/etc/standin.conf", conf)
        stagehand_run.write_clock(self.root, "/tmp/boxclock.ini", time.time(), speed)
        self.http = HttpPeer()
        self.shots = tempfile.mkdtemp(prefix="zone-shots-")

    def write(self, box_path, content, mode=0o644):
        p = self.root.path(box_path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(content.encode("utf-8") if isinstance(content, str) else content)
        os.chmod(p, mode)

    def read(self, box_path):
        try:
            with open(self.root.path(box_path), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return None

    def scenario(self, layouts, zones, rotation=0, name="T"):
        """A format-1.5 scenario: layouts [(x, y, w, h)], zones [list of
        Content attribute dicts, or (zonetype, [dicts])], message files
        {zone number: [texts]} given as a "messages" key of a zone's dict
        list. Returns the scenario folder."""
        folder = "/opt/Scenario/" + name
        lay = "".join('  <Layout name="Zone%d" x="%d" y="%d" width="%d" height="%d" FtpURL=""/>\n' % (i, *r)
                      for i, r in enumerate(layouts))
        self.write(folder + "/mv210.xml",
                   '<?xml version="1.0" encoding="UTF-8"?>\n<PlaylistInfo version="1.5" zone="%d" rotation="%d" '
                   'resolution="1280x720">\n%s</PlaylistInfo>\n' % (len(layouts), rotation, lay))
        for n, zone in enumerate(zones):
            zonetype, items = zone if isinstance(zone, tuple) else ("Message", zone)
            xml = '<?xml version="1.0" encoding="UTF-8"?>\n<ContentList zonetype="%s">\n' % zonetype
            for i, item in enumerate(items):
                attrs = "".join(' %s="%s"' % (k, v) for k, v in item.items() if k != "messages")
                xml += '  <Content id="%d"%s/>\n' % (i + 1, attrs)
                for j, text in enumerate(item.get("messages", [])):
                    self.write("%s/Zone%d/Message_%d.txt" % (folder, n, j), text)
            xml += "</ContentList>\n"
            self.write("%s/zone%d/content.xml" % (folder, n), xml)
        return folder

    def old_scenario(self, items, name="T"):
        """A scenario of the older format: the items in the scenario file."""
        folder = "/opt/Scenario/" + name
        xml = '<?xml version="1.0" encoding="UTF-8"?>\n<PlaylistInfo version="1.0" zone="1">\n'
        for i, item in enumerate(items):
            xml += '  <Content id="%d"%s/>\n' % (i + 1, "".join(' %s="%s"' % kv for kv in item.items()))
        self.write(folder + "/mv210.xml", xml + "</PlaylistInfo>\n")
        return folder

    def start(self, stagehand=True):
        env = dict(BOX_CLOCK_FILE="/tmp/boxclock.ini")
        names = ["stagehand", "showdeck"] if stagehand else ["showdeck"]
        for name in names:
            self.outs[name] = open(self.root.path("/journal/%s.out" % name), "wb")
            self.procs[name] = subprocess.Popen([self.root.path("/bin/" + name)], env=self.root.env(**env),
                                                stdin=subprocess.DEVNULL, stdout=self.outs[name],
                                                stderr=subprocess.STDOUT, cwd=self.root.path("/tmp"))
            if name == "stagehand":
                time.sleep(0.3)

    def output(self, name="showdeck"):
        return self.read("/journal/%s.out" % name) or ""

    def wait_output(self, what, timeout=30.0, name="showdeck", count=1):
        ok = boxpeer.wait_for(lambda: self.output(name).count(what) >= count, timeout)
        self.test.assertTrue(ok, "no %r (x%d) in\n%s" % (what, count, self.output(name)[-4000:]))

    def alive(self, name="showdeck"):
        return self.procs[name].poll() is None

    def send(self, code, **fields):
        self.q41.send(boxpeer.encode("content", cmdtype=code, **fields))

    def ir(self, code):
        fd = os.open(self.root.path("/dev/ir"), os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, struct.pack("<I", code))
        finally:
            os.close(fd)

    def calls(self, name):
        """The argument vectors the journal holds for a program."""
        return [args for n, args in self.root.journal() if n == name]

    def renders(self, program="widestrip"):
        """The renderer commands showdeck ran, as it printed them."""
        out = []
        for line in self.output().splitlines():
            if line.startswith("Ticker:<%s " % program) and line.endswith(">"):
                out.append(line[len("Ticker:<%s " % program):-1].split(" "))
        return out

    def wait_renders(self, count, program="widestrip", timeout=30.0):
        ok = boxpeer.wait_for(lambda: len(self.renders(program)) >= count, timeout)
        self.test.assertTrue(ok, "%d renders, not %d\n%s" % (len(self.renders(program)), count,
                                                            self.output()[-4000:]))
        return self.renders(program)

    def journal_times(self):
        """(time, what) for the standby scroller's runs ("standby") and every
        journal line's program name otherwise."""
        out = []
        try:
            with open(self.root.path("/journal/calls.log"), encoding="utf-8", errors="replace") as f:
                for line in f:
                    cols = line.rstrip("\n").split("\t")
                    if len(cols) >= 3:
                        what = "standby" if cols[2].startswith("play_gfx") and cols[-1] == "/tmp/Message" else cols[2]
                        out.append((float(cols[0]), what))
        except FileNotFoundError:
            pass
        return out

    def names(self):
        return [n for n, _ in self.root.journal()]

    def wait_calls(self, name, count=1, timeout=30.0):
        ok = boxpeer.wait_for(lambda: len(self.calls(name)) >= count, timeout)
        self.test.assertTrue(ok, "%s called %d times, not %d\n%s" % (name, len(self.calls(name)), count,
                                                                      self.output()[-4000:]))
        return self.calls(name)

    def running(self, names=SCROLLERS):
        """Processes of this root whose program name is one of `names`."""
        found = []
        mark = b"BOX_ROOT=" + self.root.dir.encode()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if mark not in f.read().split(b"\0"):
                        continue
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    argv0 = f.read().split(b"\0")[0].decode("utf-8", "replace")
            except OSError:
                continue
            if os.path.basename(argv0) in names:
                found.append(os.path.basename(argv0))
        return found

    def threads(self, name="showdeck"):
        """The names of a program's threads (as /proc shows them, 15
        characters at most)."""
        pid = self.procs[name].pid
        names = []
        for t in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/comm" % (pid, t)) as f:
                    names.append(f.read().strip())
            except OSError:
                pass
        return names

    def screen(self):
        """The whole framebuffer as (width, height, rgb)."""
        png = os.path.join(self.shots, "screen.png")
        subprocess.run([boxpeer.tool("screenshot"), self.root.path("/dev/fb0"), png], check=True)
        return read_png(png)

    def strip_png(self, box_path, name):
        """A JPEG strip of the root as a PNG file for OCR."""
        out = os.path.join(self.shots, name + ".png")
        ppm_data = subprocess.run(["djpeg", "-pnm", self.root.path(box_path)], capture_output=True,
                                  check=True).stdout
        with open(out, "wb") as f:
            f.write(subprocess.run(["pnmtopng"], input=ppm_data, capture_output=True, check=True).stdout)
        return out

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
        reports = [n for n in self.outs
                   if any(m in self.output(n) for m in ("ERROR: AddressSanitizer", "runtime error:"))]
        self.http.close()
        self.root.close()
        shutil.rmtree(self.shots, ignore_errors=True)
        if reports:
            self.test.fail("sanitizer reports in the output of %s" % reports)
