#!/usr/bin/env python3
"""The Debian package tavrin-frei0r, as scripts/make-deb builds it from the built tavrin.so.

  build    two builds in two folders give the same bytes; the files, modes, owners and times are
           those listed below; it depends on the package of every library tavrin.so needs;
           lintian, info tags shown, reports no error, no warning and none of the hardening and
           stripping tags; with --arch arm64 the same of the arm64 package, whose tavrin.so is
           arm64 code and whose Depends name the packages of Debian's own arm64 root
           (scripts/arm64-root), never a -cross one
  install  apt-get install, then with no FREI0R_PATH and a fresh home: melt lists frei0r.tavrin and
           renders with it what it renders with the build; with no MLT_REPOSITORY, melt lists the
           native filter tavrin and renders with it what it renders with the built module; install-linux warns that the system's
           copy comes first; beside copies in the home and in FREI0R_PATH, melt, FFmpeg and
           GStreamer each load the copy their search order says; Kdenlive and Debian's Shotcut
           show Tavrin's panel (the editors' desktop check with --installed, which installs
           nothing); then apt-get remove leaves the system's folders as they were. It does not start while the package is installed,
           removes it on every way out, and holds the editors' lock alone meanwhile: the
           installed package hides the build under test from the editors' tests.

Usage: tests/package_test.py CHECK --plugin-dir DIR --work DIR [--arch amd64|arm64]"""
import argparse
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editors_lock import editors_lock  # noqa: E402
from frei0r_hosts import SAMPLE, Failure, melt_render, run, run_check  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "tavrin-frei0r"
EPOCH = "315532800"  # 1980-01-01 00:00 UTC

# What the package holds, in dpkg -c's order: every folder 755 and every file 644, root's.
DIRS = ["usr/", "usr/lib/", "usr/lib/frei0r-1/", "usr/share/", "usr/share/doc/", f"usr/share/doc/{PACKAGE}/",
        "usr/share/kdenlive/", "usr/share/kdenlive/effects/", "usr/share/shotcut/", "usr/share/shotcut/qml/",
        "usr/share/shotcut/qml/filters/", "usr/share/shotcut/qml/filters/tavrin/"]
# Tavrin's own MLT module, in the one folder Debian's MLT reads modules from.
MLT_DIR = "usr/lib/x86_64-linux-gnu/mlt-7/"
MODULE = MLT_DIR + "libmlttavrin.so"
DIRS += ["usr/lib/x86_64-linux-gnu/", MLT_DIR]
# Shotcut's filter folder as editors/ holds it; the module last.
FILES = ["usr/lib/frei0r-1/tavrin.so", f"usr/share/doc/{PACKAGE}/changelog.gz", f"usr/share/doc/{PACKAGE}/copyright",
         "usr/share/kdenlive/effects/frei0r_tavrin.xml"] + \
    [f"usr/share/shotcut/qml/filters/tavrin/{f}" for f in sorted(os.listdir(os.path.join(ROOT, "editors", "shotcut", "tavrin")))] + \
    [MODULE]


def contents(arch):
    """The package's folders and files on `arch`: the MLT module is built against the system's
    libmlt, on amd64 only."""
    if arch == "amd64":
        return DIRS, FILES
    return [d for d in DIRS if d not in ("usr/lib/x86_64-linux-gnu/", MLT_DIR)], [f for f in FILES if f != MODULE]


def libraries(arch):
    return [FILES[0]] + ([MODULE] if arch == "amd64" else [])


# The system's folders that other packages share with this one: as they were once it is removed.
SHARED = ["/usr/lib/frei0r-1", "/" + MLT_DIR.rstrip("/"), "/usr/share/kdenlive/effects", "/usr/share/shotcut/qml/filters"]
# Info tags that a plug-in built as Debian builds its own does not draw.
HARDENING_TAGS = ("hardening-no-bindnow", "hardening-no-fortify-functions", "binary-has-unneeded-section")

SUDO = [] if os.geteuid() == 0 else ["sudo"]

# Per architecture: the machine readelf names in tavrin.so's header, and how the library a soname
# names is found with the package that holds it, for the package's Depends.
MACHINES = {"amd64": "Advanced Micro Devices X86-64", "arm64": "AArch64"}


def linux_version():
    text = open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8").read()
    return re.search(r"^set\(TAVRIN_LINUX_VERSION ([0-9.]+)\)", text, re.M).group(1)


def make_deb(args, out):
    done = run([os.path.join(ROOT, "scripts", "make-deb"), args.plugin_dir, linux_version(), out, args.arch],
               env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH), what="make-deb")
    return done.stdout.decode().splitlines()[0]


def owning_package(path, dpkg=("dpkg",)):
    # With /usr merged, dpkg knows a library by the path its package gave: /lib/... or /usr/lib/...
    real = os.path.realpath(path)
    for candidate in dict.fromkeys([path, real, re.sub(r"^/usr/", "/", real), "/usr" + real]):
        done = subprocess.run([*dpkg, "-S", candidate], capture_output=True, text=True)
        if done.returncode == 0:
            return done.stdout.split(":")[0]
    raise Failure(f"no package holds {path}")


def library_package(soname, arch):
    """The package that holds the library `soname` names: this system's for amd64; for arm64 the
    one of Debian's arm64 root, by its own dpkg database."""
    if arch == "amd64":
        cache = run(["ldconfig", "-p"]).stdout.decode()
        return owning_package(re.search(rf"^\s*{re.escape(soname)} \(libc6,x86-64\) => (\S+)", cache, re.M).group(1))
    root = run([os.path.join(ROOT, "scripts", "arm64-root")], what="arm64-root").stdout.decode().strip()
    for folder in ("lib/aarch64-linux-gnu", "usr/lib/aarch64-linux-gnu"):
        path = os.path.join(root, folder, soname)
        if os.path.exists(path):
            # The root's paths under the database's realpath, as its lists name them.
            return owning_package(path, ("dpkg-query", f"--admindir={os.path.join(os.path.dirname(root), 'admin')}"))
    raise Failure(f"Debian's arm64 root {root} holds no {soname}")


def check_build(args):
    first = make_deb(args, os.path.join(args.work, "a"))
    second = make_deb(args, os.path.join(args.work, "b-a-longer-folder"))
    if open(first, "rb").read() != open(second, "rb").read():
        raise Failure(f"two builds of the package differ: {first} and {second}")
    print(f"package: {os.path.basename(first)} twice, the same bytes")

    listing = run(["dpkg-deb", "-c", first], env=dict(os.environ, TZ="UTC")).stdout.decode()
    print(listing, end="")
    dirs, files = contents(args.arch)
    expected = [("drwxr-xr-x", "./")] + [("drwxr-xr-x" if p.endswith("/") else "-rw-r--r--", "./" + p)
                                         for p in sorted(dirs + files)]
    got = []
    for line in listing.splitlines():
        mode, owner, _, day, minute, path = line.split(None, 5)
        if owner != "root/root" or (day, minute) != ("1980-01-01", "00:00"):
            raise Failure(f"the package's {path}: owner {owner}, time {day} {minute}, not root's at 1980-01-01 00:00")
        got.append((mode, path))
    if got != expected:
        raise Failure(f"the package holds {got}, not {expected}")
    unpacked = os.path.join(args.work, "unpacked")
    run(["dpkg-deb", "-x", first, unpacked])
    sources = {FILES[0]: os.path.join(args.plugin_dir, "tavrin.so"),
               FILES[3]: os.path.join(ROOT, "editors", "kdenlive", "frei0r_tavrin.xml"),
               **{f: os.path.join(ROOT, "editors", "shotcut", "tavrin", os.path.basename(f)) for f in FILES[4:-1]},
               MODULE: os.path.join(args.plugin_dir, "mlt", "libmlttavrin.so")}
    for packaged, source in sources.items():
        if packaged not in files:
            continue
        if open(os.path.join(unpacked, packaged), "rb").read() != open(source, "rb").read():
            raise Failure(f"the package's /{packaged} is not {source}")

    # The architecture's package of the architecture's code.
    arch = run(["dpkg-deb", "-f", first, "Architecture"]).stdout.decode().strip()
    header = run(["readelf", "-h", os.path.join(unpacked, FILES[0])]).stdout.decode()
    machine = re.search(r"^\s*Machine:\s*(.+?)\s*$", header, re.M).group(1)
    if (arch, machine) != (args.arch, MACHINES[args.arch]):
        raise Failure(f"the package is for {arch} and its tavrin.so for {machine}, not {args.arch} and {MACHINES[args.arch]}")
    print(f"package: Architecture: {arch}; tavrin.so: {machine}")

    # Each library that tavrin.so or the module needs, by the package that holds it in this system
    # (or arm64's).
    depends = run(["dpkg-deb", "-f", first, "Depends"]).stdout.decode().strip()
    if "-cross" in depends:
        raise Failure(f"Depends ({depends}) names a cross compiler's package")
    needed = {n for f in libraries(args.arch)
              for n in re.findall(r"\(NEEDED\).*\[(.+)\]", run(["readelf", "-d", os.path.join(unpacked, f)]).stdout.decode())}
    for soname in needed:
        owner = library_package(soname, args.arch)
        if not re.search(rf"(^|, ){re.escape(owner)} \(>= [^)]+\)", depends):
            raise Failure(f"Depends ({depends}) names no version of {owner}, which holds {soname}")
    print(f"package: Depends: {depends}")

    lint = subprocess.run(["lintian", "--display-info", "--display-experimental", "--pedantic", "--show-overrides",
                           first], capture_output=True, text=True)
    print(f"lintian (status {lint.returncode}):\n{lint.stdout}{lint.stderr}", end="")
    tags = [l for l in lint.stdout.splitlines() if re.match(r"[EW]: ", l) or
            any(f": {t}" in l for t in HARDENING_TAGS)]
    if tags or lint.returncode not in (0, 1):  # 1: tags were found (read above); more: lintian failed
        raise Failure(f"lintian: {tags or lint.stderr.strip()}")
    print("package: lintian reports no error, no warning, no hardening or stripping tag")


def status():
    done = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE], capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else ""


def installed():
    return status() not in ("", "unknown ok not-installed", "deinstall ok not-installed", "purge ok not-installed")


def snapshot():
    """What the package's paths and the shared folders hold now."""
    paths = {p: os.path.lexists("/" + p) for p in DIRS + FILES}
    shared = {d: sorted(os.listdir(d)) if os.path.isdir(d) else None for d in SHARED}
    return paths, shared


def apt_get(*words):
    cmd = SUDO + ["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-o", "DPkg::Lock::Timeout=300", "-y", *words]
    print(f"$ {' '.join(cmd)}", flush=True)
    done = subprocess.run(cmd, capture_output=True, text=True)
    # Without dpkg's progress through its database, which reaches the log one step a line.
    lines = [l.split("\r")[-1] for l in (done.stdout + done.stderr).split("\n")]
    print("".join(l + "\n" for l in lines if l.strip() and not re.fullmatch(r"\(Reading database \.\.\. *(\d+%)?", l)),
          end="", flush=True)
    if done.returncode != 0:
        raise Failure(f"apt-get {' '.join(words)}: status {done.returncode}")


def guard_removal():
    """A process outside this one's tree (ctest ends a test that runs too long with SIGKILL, which
    no finally outlives) that removes the package once this process has ended, however it ended.
    It holds the editors' lock, inherited, until then. Returns the pipe end whose closing ends it."""
    r, w = os.pipe()
    if os.fork() == 0:
        os.close(w)
        if os.fork() == 0:
            os.setsid()
            null = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(null, fd)
            os.read(r, 1)  # the end of file: the test has ended
            if installed():
                sudo = ["sudo", "-n"] if SUDO else []
                subprocess.run(sudo + ["apt-get", "-o", "DPkg::Lock::Timeout=300", "-y", "remove", PACKAGE])
        os._exit(0)
    os.close(r)
    os.wait()
    return w


def fresh_env(home):
    env = {k: v for k, v in os.environ.items() if k != "FREI0R_PATH" and not k.startswith("XDG_")}
    env["HOME"] = home
    return env


def melt_frame(env, out, *filter_args):
    melt_render([SAMPLE, "in=0", "out=0", *filter_args], out, env)
    return open(out, "rb").read()


# Which copy of tavrin.so each host loads, with the package's beside a copy in the home and, for
# the second of each pair, one in FREI0R_PATH. MLT's list starts with the system's folder; FFmpeg's
# and GStreamer's with the home's.
WINS = [("melt", False, "system"), ("melt", True, "FREI0R_PATH"), ("ffmpeg", False, "home"),
        ("ffmpeg", True, "FREI0R_PATH"), ("gstreamer", False, "home"), ("gstreamer", True, "FREI0R_PATH")]
MARKED = b"filter Y (luma)"  # one parameter's text, changed in the copies to tell them apart


def loaded_copy(host, env, work):
    if host == "melt":
        text = run(["melt", "-query", "filter=frei0r.tavrin"], env=env).stdout.decode()
    elif host == "gstreamer":
        registry = os.path.join(work, "registry.bin")  # a fresh one: the plug-ins scanned anew
        if os.path.exists(registry):
            os.remove(registry)
        text = run(["gst-inspect-1.0", "frei0r-filter-tavrin"], env=dict(env, GST_REGISTRY=registry)).stdout.decode()
    else:  # FFmpeg shows no parameter's text, but names each file it tries, the loaded one last
        log = run(["ffmpeg", "-hide_banner", "-loglevel", "debug", "-nostdin", "-f", "lavfi", "-i", "color=s=64x64",
                   "-frames:v", "1", "-vf", "frei0r=filter_name=tavrin", "-f", "null", "-"], env=env).stderr.decode()
        tried = re.findall(r"Looking for frei0r effect in '(.*)'", log)
        return tried[-1] if tried else None
    return next((m for m in (b"filter", b"HOME..", b"PATH..") if m.decode() + MARKED[6:].decode() in text), None)


def native_filter(args, env):
    """melt, with no MLT_REPOSITORY, finds the installed module and renders as the built one does
    (through a folder of links to the system's modules with the build's in place of the package's)."""
    if not re.search(r"^\s*- tavrin$", run(["melt", "-query", "filters"], env=env).stdout.decode(), re.M):
        raise Failure("melt, with no MLT_REPOSITORY, does not list the native filter tavrin")
    built = os.path.join(args.work, "mlt-7")
    os.makedirs(built)
    for name in os.listdir("/" + MLT_DIR):
        os.symlink(os.path.join("/" + MLT_DIR, name), os.path.join(built, name))
    os.remove(os.path.join(built, "libmlttavrin.so"))
    os.symlink(os.path.join(args.plugin_dir, "mlt", "libmlttavrin.so"), os.path.join(built, "libmlttavrin.so"))
    tavrin = ("-filter", "tavrin", "preset=4")
    system = melt_frame(env, os.path.join(args.work, "native-system.rgba"), *tavrin)
    from_build = melt_frame(dict(env, MLT_REPOSITORY=built), os.path.join(args.work, "native-built.rgba"), *tavrin)
    if system != from_build or system == melt_frame(env, os.path.join(args.work, "native-plain.rgba")):
        raise Failure("melt with the installed native filter: the frame is not the built module's filtered frame")
    print("package: melt, no MLT_REPOSITORY: lists the native filter tavrin and renders as the built module does")


def check_wins(args):
    work = os.path.join(args.work, "wins")
    home, path = os.path.join(work, "home"), os.path.join(work, "path")
    built = open(os.path.join(args.plugin_dir, "tavrin.so"), "rb").read()
    if built.count(MARKED) != 1:
        raise Failure(f"tavrin.so holds {MARKED} {built.count(MARKED)} times, once expected")
    for folder, mark in ((os.path.join(home, ".frei0r-1", "lib"), b"HOME.."), (path, b"PATH..")):
        os.makedirs(folder)
        open(os.path.join(folder, "tavrin.so"), "wb").write(built.replace(MARKED, mark + MARKED[6:]))
    copies = {b"filter": "system", b"HOME..": "home", b"PATH..": "FREI0R_PATH", "/" + FILES[0]: "system",
              os.path.join(home, ".frei0r-1", "lib", "tavrin.so"): "home", os.path.join(path, "tavrin.so"): "FREI0R_PATH"}
    for host, with_path, expected in WINS:
        env = dict(fresh_env(home), **({"FREI0R_PATH": path} if with_path else {}))
        got = copies.get(loaded_copy(host, env, work), "none")
        if got != expected:
            raise Failure(f"{host}{' with FREI0R_PATH' if with_path else ''}: loads the {got} copy, not the {expected} one")
        print(f"package: {host}, the package's copy and one in the home{' and one in FREI0R_PATH' if with_path else ''}: "
              f"loads the {got} copy")


def while_installed(args):
    home = os.path.join(args.work, "home")
    os.makedirs(home)
    env = fresh_env(home)
    filters = run(["melt", "-query", "filters"], env=env, what="melt -query").stdout.decode()
    if not re.search(r"^\s*- frei0r\.tavrin$", filters, re.M):
        raise Failure("melt, with no FREI0R_PATH and a fresh home, does not list frei0r.tavrin")
    tavrin = ("-filter", "frei0r.tavrin", "preset=4")
    system = melt_frame(env, os.path.join(args.work, "system.rgba"), *tavrin)
    built = melt_frame(dict(env, FREI0R_PATH=args.plugin_dir), os.path.join(args.work, "built.rgba"), *tavrin)
    if system != built or system == melt_frame(env, os.path.join(args.work, "plain.rgba")):
        raise Failure("melt with the installed frei0r.tavrin: the frame is not the build's filtered frame")
    print("package: melt, no FREI0R_PATH, a fresh home: lists frei0r.tavrin and renders as the build does")
    native_filter(args, env)

    user = os.path.join(args.work, "user")
    os.makedirs(user)
    done = subprocess.run([os.path.join(ROOT, "scripts", "install-linux")], env=fresh_env(user), capture_output=True,
                          text=True)
    subprocess.run([os.path.join(ROOT, "scripts", "install-linux"), "--uninstall"], env=fresh_env(user),
                   capture_output=True)
    if done.returncode != 0 or "warning: /usr/lib/frei0r-1/tavrin.so exists" not in done.stderr:
        raise Failure(f"install-linux beside the package: status {done.returncode}, {done.stderr.strip()!r}")
    print(f"package: install-linux beside the package says: {done.stderr.strip()}")
    check_wins(args)

    desktop = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "editors_test.py"), "desktop", "--installed",
                              "--plugin-dir", args.plugin_dir, "--work", os.path.join(args.work, "desktop")],
                             env=fresh_env(home))
    if desktop.returncode != 0:
        raise Failure("the desktop check with the installed package failed")


def check_install(args):
    if installed():
        sys.exit(f"package: {PACKAGE} is installed here ({status()}); this test installs and removes it itself, "
                 f"so it does not start: remove it first (sudo apt-get remove {PACKAGE})")
    deb = make_deb(args, os.path.join(args.work, "deb"))
    os.chmod(args.work, 0o755)  # apt reads the file as its own user
    with editors_lock("package", exclusive=True):
        if installed():
            sys.exit(f"package: {PACKAGE} was installed while this test waited for the editors' lock")
        before = snapshot()
        present = [p for p in FILES if before[0][p]]
        if present:
            sys.exit(f"package: the package's files are here already: {present}")
        guard = guard_removal()
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, lambda n, _: sys.exit(f"package: signal {n}: removing {PACKAGE}"))
        try:
            apt_get("install", deb)
            listed = run(["dpkg", "-L", PACKAGE]).stdout.decode().split()
            if sorted(p for p in listed if os.path.isfile(p)) != sorted("/" + p for p in FILES):
                raise Failure(f"dpkg -L {PACKAGE}: {listed}")
            while_installed(args)
        finally:
            if installed():
                apt_get("remove", PACKAGE)
            os.close(guard)
        after = snapshot()
        if installed() or after != before:
            changed = {k: (before[1][k], after[1][k]) for k in SHARED if before[1][k] != after[1][k]}
            raise Failure(f"after apt-get remove: status {status()!r}; changed: {changed}, "
                          f"{[p for p in before[0] if before[0][p] != after[0][p]]}")
        print(f"package: apt-get remove: {PACKAGE} is gone and the system's folders are as they were")


CHECKS = {"build": check_build, "install": check_install}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("check", choices=sorted(CHECKS))
    ap.add_argument("--plugin-dir", required=True, help="the directory of the built tavrin.so")
    ap.add_argument("--work", required=True, help="a scratch directory, emptied first")
    ap.add_argument("--arch", choices=sorted(MACHINES), default="amd64", help="the package's architecture")
    args = ap.parse_args()
    if args.check == "install" and args.arch != "amd64":
        ap.error("the install check installs on this machine: amd64 only")
    args.plugin_dir, args.work = map(os.path.abspath, (args.plugin_dir, args.work))
    run_check("package", CHECKS[args.check], args, [os.path.join(args.plugin_dir, "tavrin.so")])


if __name__ == "__main__":
    main()
