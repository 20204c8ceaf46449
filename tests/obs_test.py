#!/usr/bin/env python3
"""tavrin-obs.so in OBS Studio.

  obs_test.py headless --program P --plugins DIR --frei0r SO --win32 DIR --work DIR
      the clips made by ffmpeg, the test program P (tests/obs_test.cpp) under xvfb-run with the
      module of DIR, then tavrin-host apply on each Y4M pair it wrote, frame for frame
  obs_test.py window --plugins DIR --win32 DIR --work DIR [--shots DIR]
      Debian's OBS under Xvfb with a fresh configuration, the module put into the user's plug-in
      folder by install-obs from the Linux tarball (made from the plug-ins' build tree and the win32
      tree): a saved scene collection loads with Tavrin among a media source's filters and its
      settings as saved, the filter changes the picture, OBS saves the collection and loads it again
      to the same settings and the same picture, the Filters dialog opens (its screenshot into
      DIR), OBS's log names the module; install-obs --uninstall takes it out again
  obs_test.py package --plugin-dir DIR --work DIR
      scripts/make-deb's tavrin-obs from the build tree DIR: the same bytes twice, its files, its
      dependency on OBS's library, lintian's word

Exits 1 naming what failed."""
import argparse
import base64
import glob
import hashlib
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QUIET = ["-hide_banner", "-loglevel", "error", "-nostdin", "-y"]
SIZE, SMALL = "65x37", "37x29"
FRAMES = ["-r", "30", "-frames:v", "12"]
# testsrc2 makes even sizes only: a larger picture cropped to the odd size, so that the chroma
# blocks at the right and bottom edges are cut.
def picture(size):
    w, h = (int(n) for n in size.split("x"))
    return f"testsrc2=size={w + 1}x{h + 1},format=yuv444p,crop={w}:{h}:0:0,noise=alls=50:allf=t+u"
# The clips: name, the ffmpeg arguments that make it from a moving test picture.
# rgb.png is as large as the test program's canvas, on which it is shown.
CLIPS = [
    ("rgb.png", ["-f", "lavfi", "-i", f"{picture('68x46')},format=rgb24", "-frames:v", "1"]),
    ("rgba.png", ["-f", "lavfi", "-i", f"{picture('67x45')},format=rgba,"
                  "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(3*X+5*Y,256)'", "-frames:v", "1"]),
    ("yuv420p.mkv", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "yuv420p", "-c:v", "ffv1"] + FRAMES),
    ("yuv420p-small.mkv", ["-f", "lavfi", "-i", f"{picture(SMALL)}", "-pix_fmt", "yuv420p", "-c:v", "ffv1"] + FRAMES),
    ("yuv420p-full.mkv", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "yuv420p", "-color_range", "pc",
                          "-c:v", "ffv1"] + FRAMES),
    ("yuv444p.mkv", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "yuv444p", "-c:v", "ffv1"] + FRAMES),
    ("yuva420p.mkv", ["-f", "lavfi", "-i", f"{picture(SIZE)},format=yuva420p,"
                      "geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='mod(3*X+5*Y,256)'", "-c:v", "ffv1"] + FRAMES),
    ("yuv422p.mkv", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "yuv422p", "-c:v", "ffv1"] + FRAMES),
    ("nv12.nut", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "nv12", "-c:v", "rawvideo"] + FRAMES),
    ("yuyv422.nut", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "yuyv422", "-c:v", "rawvideo"] + FRAMES),
    ("uyvy422.nut", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "uyvy422", "-c:v", "rawvideo"] + FRAMES),
    ("bgr0.nut", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "bgr0", "-c:v", "rawvideo"] + FRAMES),
    ("yuv420p10.mkv", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "yuv420p10le", "-c:v", "ffv1"] + FRAMES),
]


class Failure(Exception):
    pass


def run(cmd, env=None, what=None, timeout=None):
    done = subprocess.run(cmd, capture_output=True, env=env, timeout=timeout)
    if done.returncode != 0:
        raise Failure(f"{what or os.path.basename(cmd[0])} failed (status {done.returncode}):\n"
                      f"{done.stdout.decode(errors='replace')}{done.stderr.decode(errors='replace')}")
    return done


def make_clips(folder):
    os.makedirs(folder, exist_ok=True)
    for name, args in CLIPS:
        run(["ffmpeg"] + QUIET + args + [os.path.join(folder, name)], what=f"ffmpeg ({name})")
    # The picture's pixels, for what the effect filter must draw of it.
    run(["ffmpeg"] + QUIET + ["-i", os.path.join(folder, "rgb.png"), "-f", "rawvideo", "-pix_fmt", "rgba",
                              os.path.join(folder, "rgb.rgba")], what="ffmpeg (rgb.rgba)")


def y4m_frames(path):
    """The payloads of a Y4M stream's frames (4:2:0 or 4:4:4, 8-bit)."""
    data = open(path, "rb").read()
    end = data.index(b"\n")
    tags = data[:end].split()
    width = int(next(t for t in tags if t.startswith(b"W"))[1:])
    height = int(next(t for t in tags if t.startswith(b"H"))[1:])
    chroma = next((t for t in tags if t.startswith(b"C")), b"C420jpeg")
    if chroma.startswith(b"C444"):
        size = 3 * width * height
    else:
        size = width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
    frames, at = [], end + 1
    while at < len(data):
        line_end = data.index(b"\n", at)
        if not data[at:line_end].startswith(b"FRAME"):
            raise Failure(f"{path}: no FRAME at byte {at}")
        frames.append(data[line_end + 1:line_end + 1 + size])
        at = line_end + 1 + size
    return frames


def headless(args):
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    clips, cases = os.path.join(work, "clips"), os.path.join(work, "host-cases")
    make_clips(clips)
    os.makedirs(cases)
    env = dict(os.environ, TAVRIN_OBS_PLUGINS=os.path.abspath(args.plugins), TAVRIN_FREI0R_SO=os.path.abspath(args.frei0r),
               TAVRIN_OBS_CLIPS=clips, TAVRIN_OBS_HOST_CASES=cases, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=1", LIBGL_ALWAYS_SOFTWARE="1")
    done = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 640x480x24", args.program], env=env, capture_output=True,
                          timeout=600)
    out = done.stdout.decode(errors="replace")
    print(out, end="")
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace")[-20000:])
        raise Failure(f"{os.path.basename(args.program)} failed (status {done.returncode})")
    names = sorted(os.path.basename(p)[:-len(".options")] for p in glob.glob(os.path.join(cases, "*.options")))
    if not names:
        raise Failure("the program wrote no pairs for tavrin-host")
    win32 = os.path.abspath(args.win32)
    host_env = dict(os.environ, TAVRIN_HOST_EXE=os.path.join(win32, "host", "tavrin-host.exe"),
                    WINEPREFIX=os.path.join(win32, "wineprefix"))
    for name in names:
        base = os.path.join(cases, name)
        options = open(base + ".options").read().split()
        run([os.path.join(ROOT, "scripts", "tavrin-host"), "apply", os.path.join(win32, "tavrin.auf"),
             base + ".in.y4m", base + ".host.y4m"] + options, env=host_env, what="tavrin-host apply")
        host, after = y4m_frames(base + ".host.y4m"), y4m_frames(base + ".after.y4m")
        if not after or host != after:
            raise Failure(f"{name}: the filter's {len(after)} frames are not tavrin-host's {len(host)} ({' '.join(options)})")
        print(f"obs_test: {name}: {len(after)} frames through the async filter = tavrin-host apply {' '.join(options)}")


# --- Debian's OBS window ------------------------------------------------------------------------

class WebSocket:
    """Just enough of a WebSocket client (RFC 6455: text frames, masked) for obs-websocket."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                           "Sec-WebSocket-Protocol: obswebsocket.json\r\n\r\n").encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise Failure("obs-websocket closed the connection during the handshake")
            reply += chunk
        if b" 101 " not in reply.split(b"\r\n")[0]:
            raise Failure(f"obs-websocket refused the handshake: {reply[:200]!r}")
        self.rest = reply.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0

    def _read(self, n):
        while len(self.rest) < n:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise Failure("obs-websocket closed the connection")
            self.rest += chunk
        data, self.rest = self.rest[:n], self.rest[n:]
        return data

    def receive(self):
        message = b""
        while True:
            head = self._read(2)
            length = head[1] & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            opcode = head[0] & 0x0F
            if opcode == 8:
                raise Failure(f"obs-websocket closed: {payload!r}")
            if opcode in (0, 1):
                message += payload
                if head[0] & 0x80:
                    return json.loads(message)

    def send(self, obj):
        data = json.dumps(obj).encode()
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack(">H", n)
                                if n < 65536 else bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def identify(self):
        hello = self.receive()
        if hello.get("op") != 0:
            raise Failure(f"no Hello from obs-websocket: {hello}")
        self.send({"op": 1, "d": {"rpcVersion": 1, "eventSubscriptions": 0}})
        if self.receive().get("op") != 2:
            raise Failure("obs-websocket did not identify us")

    def request(self, kind, data=None):
        self.next_id += 1
        self.send({"op": 6, "d": {"requestType": kind, "requestId": str(self.next_id), "requestData": data or {}}})
        while True:
            reply = self.receive()
            if reply.get("op") == 7 and reply["d"]["requestId"] == str(self.next_id):
                status = reply["d"]["requestStatus"]
                if not status["result"]:
                    raise Failure(f"{kind}: {status}")
                return reply["d"].get("responseData", {})


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The settings the saved scene collection gives the filter: none of them a default.
SAVED_SETTINGS = {"preset": -1, "kernel00": 1, "kernel01": -2, "kernel02": 3, "kernel10": 0, "kernel11": 5,
                  "kernel12": 0, "kernel20": -1, "kernel21": 2, "kernel22": 1, "divisor": 7, "y": True,
                  "chroma": False, "vector": False, "amount": 0.75}


def scene_collection(clip):
    """A scene collection as OBS saves one: a scene with a media source playing CLIP, filtered by Tavrin."""
    media = {"id": "ffmpeg_source", "versioned_id": "ffmpeg_source", "name": "Clip", "enabled": True,
             "settings": {"is_local_file": True, "local_file": clip, "looping": True, "hw_decode": False},
             "filters": [{"id": "tavrin_filter", "versioned_id": "tavrin_filter", "name": "Tavrin", "enabled": True,
                          "settings": SAVED_SETTINGS},
                         {"id": "tavrin_effect_filter", "versioned_id": "tavrin_effect_filter", "name": "Tavrin (GPU)",
                          "enabled": True, "settings": SAVED_SETTINGS}]}
    scene = {"id": "scene", "versioned_id": "scene", "name": "Scene", "enabled": True,
             "settings": {"id_counter": 1, "items": [{"name": "Clip", "visible": True, "id": 1, "pos": {"x": 0, "y": 0},
                                                       "scale": {"x": 1, "y": 1}, "align": 5, "bounds_type": 0}]}}
    return {"name": "Tavrin", "current_scene": "Scene", "current_program_scene": "Scene",
            "scene_order": [{"name": "Scene"}], "sources": [scene, media], "groups": [], "transitions": [],
            "current_transition": "Fade", "transition_duration": 300}


def window_config(config, clip, port):
    """A fresh OBS configuration: the first-run wizard done, obs-websocket on PORT without a
    password, and the scene collection above."""
    obs = os.path.join(config, "obs-studio")
    os.makedirs(os.path.join(obs, "basic", "scenes"))
    os.makedirs(os.path.join(obs, "basic", "profiles", "Untitled"))
    with open(os.path.join(obs, "global.ini"), "w") as f:
        f.write("[General]\nFirstRun=true\nLastVersion=4294967295\nEnableAutoUpdates=false\n"
                "[Basic]\nProfile=Untitled\nProfileDir=Untitled\nSceneCollection=Tavrin\nSceneCollectionFile=Tavrin\n"
                "ConfigOnNewProfile=false\n"
                f"[OBSWebSocket]\nFirstLoad=false\nServerEnabled=true\nServerPort={port}\nAlertsEnabled=false\n"
                "AuthRequired=false\n")
    with open(os.path.join(obs, "basic", "profiles", "Untitled", "basic.ini"), "w") as f:
        f.write("[General]\nName=Untitled\n[Video]\nBaseCX=640\nBaseCY=360\nOutputCX=640\nOutputCY=360\n")
    with open(os.path.join(obs, "basic", "scenes", "Tavrin.json"), "w") as f:
        json.dump(scene_collection(clip), f)
    return obs


def rgba_of(png, work, name):
    out = os.path.join(work, name + ".rgba")
    run(["ffmpeg"] + QUIET + ["-i", png, "-f", "rawvideo", "-pix_fmt", "rgba", out])
    return open(out, "rb").read()


def check_settings(ws, what):
    filters = ws.request("GetSourceFilterList", {"sourceName": "Clip"})["filters"]
    for kind in ("tavrin_filter", "tavrin_effect_filter"):
        tavrin = [f for f in filters if f["filterKind"] == kind]
        if len(tavrin) != 1:
            raise Failure(f"{what}: the media source's filters: {filters}")
        kept = {k: tavrin[0]["filterSettings"].get(k) for k in SAVED_SETTINGS}
        if kept != SAVED_SETTINGS:
            raise Failure(f"{what}: {kind}'s settings {kept} are not the saved {SAVED_SETTINGS}")
    print(f"obs_test: {what}: both Tavrin filters among the source's filters, with the settings as saved")


def source_shot(ws, work, name):
    """The source as OBS renders it, at its own size, as raw RGBA (the PNG kept as WORK/NAME.png)."""
    time.sleep(1)
    shot = ws.request("GetSourceScreenshot", {"sourceName": "Clip", "imageFormat": "png", "imageWidth": 68,
                                              "imageHeight": 46})["imageData"]
    png = os.path.join(work, name + ".png")
    with open(png, "wb") as f:
        f.write(base64.b64decode(shot.split(",", 1)[1]))
    return rgba_of(png, work, name)


def window_inside(args):
    """Runs inside xvfb-run: OBS started, asked, shot and ended."""
    work = os.path.abspath(args.work)
    clips = os.path.join(work, "clips")
    make_clips(clips)
    clip = os.path.join(clips, "rgb.png")
    port = free_port()
    config = os.path.join(work, "config")
    obs_dir = window_config(config, clip, port)
    env = dict(os.environ, XDG_CONFIG_HOME=config, HOME=work, LIBGL_ALWAYS_SOFTWARE="1", LANG="C.UTF-8")
    install_obs = install_from_tarball(args, work, env)
    obs = subprocess.Popen(["obs", "--disable-updater", "--multi", "--disable-missing-files-check", "--collection", "Tavrin"],
                           env=env, cwd=work, stdout=open(os.path.join(work, "obs.out"), "wb"), stderr=subprocess.STDOUT)
    try:
        ws = None
        for _ in range(360):  # OBS on llvmpipe in a busy test run can take a while to start
            if obs.poll() is not None:
                raise Failure(f"obs ended (status {obs.returncode}): see {work}/obs.out")
            try:
                ws = WebSocket(port)
                break
            except OSError:
                time.sleep(0.5)
        if not ws:
            raise Failure("obs-websocket never answered")
        ws.identify()
        filters = ws.request("GetSourceFilterList", {"sourceName": "Clip"})["filters"]
        tavrin = [f for f in filters if f["filterKind"] == "tavrin_filter"]
        if len(tavrin) != 1:
            raise Failure(f"the media source's filters: {filters}")
        check_settings(ws, "the scene collection as written")
        # The picture of the source on and off, as OBS renders it (through its own colour handling,
        # so this shows the filter at work, not its bits: the headless test holds those).
        filtered = source_shot(ws, work, "filtered")
        for name in ("Tavrin", "Tavrin (GPU)"):
            ws.request("SetSourceFilterEnabled", {"sourceName": "Clip", "filterName": name, "filterEnabled": False})
            if source_shot(ws, work, "unfiltered") == filtered:
                raise Failure(f"the source looks the same with {name} off")
            ws.request("SetSourceFilterEnabled", {"sourceName": "Clip", "filterName": name, "filterEnabled": True})
        # OBS saves the collection as it leaves it for another, and loads it again on the way back.
        ws.request("CreateSceneCollection", {"sceneCollectionName": "Other"})
        ws.request("SetCurrentSceneCollection", {"sceneCollectionName": "Tavrin"})
        time.sleep(2)
        check_settings(ws, "the scene collection OBS saved and loaded again")
        if source_shot(ws, work, "reloaded") != filtered:
            raise Failure("the reloaded source renders otherwise")
        print("obs_test: the reloaded collection renders the source as before")

        # The Filters dialog, with the filter's properties, for the documents.
        ws.request("OpenInputFiltersDialog", {"inputName": "Clip"})
        time.sleep(3)
        if args.shots:
            os.makedirs(args.shots, exist_ok=True)
            run(["import", "-window", "root", os.path.join(args.shots, "obs-filters.png")], what="import")
            print(f"obs_test: the Filters dialog: {os.path.join(args.shots, 'obs-filters.png')}")
    finally:
        obs.terminate()
        try:
            obs.wait(20)
        except subprocess.TimeoutExpired:
            obs.kill()
            obs.wait()
    logs = sorted(glob.glob(os.path.join(obs_dir, "logs", "*.txt")))
    log = open(logs[-1], encoding="utf-8", errors="replace").read() if logs else ""
    if "tavrin-obs" not in log:
        raise Failure(f"OBS's log does not name tavrin-obs: {logs}")
    print("obs_test: OBS's log names the module: " + next(l.strip() for l in log.splitlines() if "tavrin-obs" in l))
    run([install_obs, "--uninstall"], env=env, what="install-obs --uninstall")
    if os.listdir(os.path.join(obs_dir, "plugins")):
        raise Failure(f"install-obs --uninstall left {os.listdir(os.path.join(obs_dir, 'plugins'))}")
    print("obs_test: the tarball's install-obs --uninstall took the module out again")


def install_from_tarball(args, work, env):
    """The Linux tarball made from the build trees, unpacked, and its install-obs run for the user
    of ENV; the script's path."""
    dist, unpacked = os.path.join(work, "dist"), os.path.join(work, "unpacked")
    run([os.path.join(ROOT, "scripts", "make-dist"), os.path.abspath(args.win32), os.path.dirname(os.path.abspath(args.plugins)),
         "0", "0", dist], env=dict(os.environ, SOURCE_DATE_EPOCH="315532800"), what="make-dist")
    os.makedirs(unpacked)
    run(["tar", "-xzf", os.path.join(dist, "tavrin-0-linux-x86_64.tar.gz"), "-C", unpacked], what="tar")
    top = os.path.join(unpacked, "tavrin-0-linux-x86_64")
    check = subprocess.run(["sha256sum", "--quiet", "-c", "SHA256SUMS"], cwd=top, capture_output=True, text=True)
    if check.returncode != 0 or "obs/tavrin-obs/bin/64bit/tavrin-obs.so" not in open(os.path.join(top, "SHA256SUMS")).read():
        raise Failure(f"the tarball's SHA256SUMS: {check.stdout}{check.stderr}")
    script = os.path.join(top, "install-obs")
    run([script], env=env, what="install-obs")
    module = os.path.join(env["XDG_CONFIG_HOME"], "obs-studio", "plugins", "tavrin-obs", "bin", "64bit", "tavrin-obs.so")
    built = os.path.join(args.plugins, "tavrin-obs", "bin", "64bit", "tavrin-obs.so")
    if open(module, "rb").read() != open(built, "rb").read():
        raise Failure("the tarball's install-obs installed another module than the build's")
    print("obs_test: the tarball's install-obs put the module into the fresh user's plug-in folder")
    return script


def window(args):
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    inner = [sys.executable, os.path.abspath(__file__), "window-inside", "--plugins", os.path.abspath(args.plugins),
             "--win32", os.path.abspath(args.win32), "--work", work] + (["--shots", os.path.abspath(args.shots)] if args.shots else [])
    done = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24"] + inner, timeout=300)
    if done.returncode != 0:
        raise Failure(f"the OBS window test failed (status {done.returncode})")


# --- the Debian package ---------------------------------------------------------------------------

PACKAGE = "tavrin-obs"
EPOCH = "315532800"  # 1980-01-01 00:00 UTC
# What the package holds, in dpkg -c's order: every folder 755 and every file 644, root's.
PACKAGE_DIRS = ["usr/", "usr/lib/", "usr/lib/x86_64-linux-gnu/", "usr/lib/x86_64-linux-gnu/obs-plugins/", "usr/share/",
                "usr/share/doc/", f"usr/share/doc/{PACKAGE}/", "usr/share/obs/", "usr/share/obs/obs-plugins/",
                "usr/share/obs/obs-plugins/tavrin-obs/", "usr/share/obs/obs-plugins/tavrin-obs/locale/"]
PACKAGE_FILES = ["usr/lib/x86_64-linux-gnu/obs-plugins/tavrin-obs.so", f"usr/share/doc/{PACKAGE}/changelog.gz",
                 f"usr/share/doc/{PACKAGE}/copyright", "usr/share/obs/obs-plugins/tavrin-obs/locale/en-US.ini",
                 "usr/share/obs/obs-plugins/tavrin-obs/locale/ja-JP.ini", "usr/share/obs/obs-plugins/tavrin-obs/tavrin.effect",
                 "usr/share/obs/obs-plugins/tavrin-obs/tavrin_rules.effect"]
HARDENING_TAGS = ("hardening-no-bindnow", "hardening-no-fortify-functions", "binary-has-unneeded-section")


def package(args):
    """scripts/make-deb's tavrin-obs: the same bytes twice, the module and its locale files where
    Debian's OBS reads them, a dependency on OBS's library, and nothing from lintian."""
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    version = re.search(r"^set\(TAVRIN_LINUX_VERSION ([0-9.]+)\)", open(os.path.join(ROOT, "CMakeLists.txt")).read(), re.M).group(1)
    debs = []
    for n in ("1", "2"):
        done = run([os.path.join(ROOT, "scripts", "make-deb"), args.plugin_dir, version, os.path.join(work, n), "amd64", PACKAGE],
                   env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH), what="make-deb")
        debs.append(done.stdout.decode().splitlines()[0])
    if open(debs[0], "rb").read() != open(debs[1], "rb").read():
        raise Failure("two builds of the package differ")
    listing = run(["dpkg-deb", "-c", debs[0]]).stdout.decode().splitlines()
    entries = sorted(l.split()[-1][2:] for l in listing if l.split()[-1] != "./")
    modes = {(l.split()[0], l.split()[1]) for l in listing}
    if entries != sorted(PACKAGE_DIRS + PACKAGE_FILES) or modes != {("drwxr-xr-x", "root/root"), ("-rw-r--r--", "root/root")}:
        raise Failure(f"the package holds: {listing}")
    built = os.path.join(args.plugin_dir, "obs-plugins", "tavrin-obs", "bin", "64bit", "tavrin-obs.so")
    unpacked = os.path.join(work, "unpacked")
    run(["dpkg-deb", "-x", debs[0], unpacked])
    if open(os.path.join(unpacked, PACKAGE_FILES[0]), "rb").read() != open(built, "rb").read():
        raise Failure("the package's module is not the build's")
    depends = run(["dpkg-deb", "-f", debs[0], "Depends"]).stdout.decode()
    if "libobs0" not in depends or "frei0r" in depends:
        raise Failure(f"the package depends on: {depends}")
    print(f"obs_test: {os.path.basename(debs[0])}: the same bytes twice, the module and its locale files, depends on {depends.strip()}")
    lint = subprocess.run(["lintian", "--display-info", "--display-experimental", "--pedantic", "--show-overrides", debs[0]],
                          capture_output=True, text=True)
    tags = [l for l in lint.stdout.splitlines() if re.match(r"[EW]: ", l) or any(f": {t}" in l for t in HARDENING_TAGS)]
    if tags or lint.returncode not in (0, 1):  # 1: tags were found (read above); more: lintian failed
        raise Failure(f"lintian: {tags or lint.stderr.strip()}")
    print("obs_test: lintian reports no error, no warning, no hardening or stripping tag")


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="command", required=True)
    h = sub.add_parser("headless")
    h.add_argument("--program", required=True)
    h.add_argument("--plugins", required=True)
    h.add_argument("--frei0r", required=True)
    h.add_argument("--win32", required=True)
    h.add_argument("--work", required=True)
    p = sub.add_parser("package")
    p.add_argument("--plugin-dir", required=True)
    p.add_argument("--work", required=True)
    for name in ("window", "window-inside"):
        w = sub.add_parser(name)
        w.add_argument("--plugins", required=True)
        w.add_argument("--win32", required=True)
        w.add_argument("--work", required=True)
        w.add_argument("--shots")
    args = ap.parse_args()
    try:
        {"headless": headless, "window": window, "window-inside": window_inside, "package": package}[args.command](args)
    except (Failure, subprocess.TimeoutExpired) as e:
        print(f"obs_test: FAIL: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
