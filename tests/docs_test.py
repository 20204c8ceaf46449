#!/usr/bin/env python3
"""The documents as a reader meets them: README.md, README.ja.md and every page under docs/.

  links     every relative link and picture names a file that exists, inside what every archive
            carries (the READMEs, LICENSE, docs/), so that it holds in an unpacked archive too; and
            every #anchor names a heading of its page, as the renderers make the anchors (lower case,
            punctuation dropped, spaces as hyphens, a repeated heading numbered -1, -2, ...).
  commands  every shell block (```sh) runs as a reader would paste it, and must succeed.
  archives  the archives `make dist` makes carry the documents: every file in SHA256SUMS, the links
            holding inside each unpacked archive, and two runs giving the same bytes.

A page's blocks run in their order, as a reader follows the page, in a fresh home of their own and
with none of the variables a test run sets (no FREI0R_PATH, WINEPREFIX, MAKEFLAGS, DISPLAY):
so a block finds tavrin.so where an earlier block of the same page installed it. A block that runs
`make` runs in the checkout itself (CMake's build trees are bound to the checkout's path). Any
other block runs from a scratch folder laid out as the checkout's root (a link to each of its
entries), beside the inputs the pages name: in.png (the sample), in.jpg, and in.mp4 and clip.mp4
(ten frames of the sample, 448x300, H.264); what it writes stays there. No block may change the
checkout outside build/.

The blocks name the other presets' builds where `make test` puts them, which builds every preset
before any test runs: build/win32 (tavrin.auf, host/tavrin-host.exe under Wine) and build/web
(apply.mjs) in the checkout. Run alone, the test names the one that is missing.

A block that cannot run here (Windows, sudo into a system folder, a server that runs until stopped,
a desktop window) is marked just before its fence with `<!-- not tried here: REASON -->`, which
readers see beside the block's source; an unmarked block that fails fails the test, as does a
mark with no block after it. Besides its status, a block fails on a line from the plug-in about a
bad value, on a host asked for Tavrin that did not load tavrin.so or loaded a copy from outside
the page's home and the checkout (an installed package's, which the hosts search first), and on an
empty file among those it wrote.
Usage: tests/docs_test.py links|commands|archives"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unicodedata
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editors_lock import editors_lock  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE = os.path.join(ROOT, "samples", "chelsea.png")
# The other presets' builds that some blocks name, where `make test` puts them.
OTHER_BUILDS = [("build/win32/tavrin.auf", "the win32 preset"), ("build/win32/host/tavrin-host.exe", "the win32 preset"),
                ("build/web/apply.mjs", "the web preset")]
SHELL_FENCES = {"sh", "bash", "shell"}
NOT_TRIED = re.compile(r"^<!-- not tried here: (\S.*?) -->$")
# Variables that a test run sets and a reader's shell does not have.
UNSET = ("FREI0R_PATH", "WINEPREFIX", "WINEDEBUG", "TAVRIN_HOST_EXE", "TAVRIN_MAX_ISA", "MAKEFLAGS", "MFLAGS",
         "MAKELEVEL", "MAKEOVERRIDES", "DISPLAY", "WAYLAND_DISPLAY", "GST_REGISTRY", "GST_PLUGIN_PATH",
         "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR")
# The hosts, and the names by which a command line asks them for Tavrin. melt renders on, quietly
# and with status 0, without a filter it cannot find, so each host's loading of tavrin.so is
# watched through the dynamic loader's own record (LD_DEBUG=files, a file for each process).
HOSTS = ("ffmpeg", "melt", "gst-launch-1.0", "ges-launch-1.0")
TAVRIN_NAMES = re.compile(r"filter_name=tavrin\b|frei0r\.tavrin\b|frei0r-filter-tavrin\b")
BLOCK_TIMEOUT = 900


class Failure(Exception):
    pass


def documents(top=ROOT):
    pages = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(top, "docs")) for f in fs if f.endswith(".md")]
    return [os.path.join(top, "README.md"), os.path.join(top, "README.ja.md")] + sorted(pages)


def rel(path, top=ROOT):
    return os.path.relpath(path, top)


def parse(path, top=ROOT):
    """The page's prose lines (fenced blocks blanked, so that their text is neither a link nor a
    heading) and its shell blocks as (first line number, text, the not-tried reason or None)."""
    prose, blocks, errors = [], [], []
    fence, body, start, mark, last = None, [], 0, None, None
    for n, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        if fence is None:
            m = re.match(r"^(```+)\s*(\S*)", line)
            if m:
                fence, info, body, start = m.group(1), m.group(2), [], n + 1
                mark = last if last and NOT_TRIED.match(last[1]) else None
                prose.append("")
                continue
            prose.append(line)
            if line.strip():
                if last and NOT_TRIED.match(last[1]):
                    errors.append(f"{rel(path, top)}:{last[0]}: a not-tried mark with no block after it")
                last = (n, line.strip())
        elif line.startswith(fence) and not line[len(fence):].strip():
            if info in SHELL_FENCES:
                blocks.append((start, "\n".join(body), NOT_TRIED.match(mark[1]).group(1) if mark else None))
            elif mark:
                errors.append(f"{rel(path, top)}:{mark[0]}: a not-tried mark before a block that is not a shell block")
            fence, last = None, None
            prose.append("")
        else:
            body.append(line)
            prose.append("")
    if last and NOT_TRIED.match(last[1]):
        errors.append(f"{rel(path, top)}:{last[0]}: a not-tried mark with no block after it")
    return prose, blocks, errors


def anchors(prose):
    """The anchors of a page's headings, as the renderers make them."""
    seen, out = {}, set()
    for line in prose:
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", m.group(1)).lower()
        slug = "".join(c for c in text if c in " -_" or unicodedata.category(c)[0] in "LMN").replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        out.add(slug if n == 0 else f"{slug}-{n}")
    return out


def links(prose):
    """(line number, target) of every inline link and picture, code spans left out."""
    for n, line in enumerate(prose, 1):
        for target in re.findall(r"\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)", re.sub(r"`[^`]*`", "", line)):
            yield n, target


def broken_links(top):
    """What is wrong with the links of the documents in `top` (the checkout, or an unpacked archive):
    each relative link must stay inside `top` and lead to a file there, and an #anchor to a heading."""
    pages = {p: parse(p, top) for p in documents(top)}
    errors = [e for _, _, errs in pages.values() for e in errs]
    count = 0
    for page, (prose, _, _) in pages.items():
        for n, target in links(prose):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                continue  # an address on the web, or mailto:
            count += 1
            where = f"{rel(page, top)}:{n}: {target}"
            path, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            if not dest.startswith(top + os.sep) or not os.path.exists(dest):
                errors.append(f"{where}: no such file")
            elif anchor:
                if not dest.endswith(".md"):
                    errors.append(f"{where}: an anchor into a file that is not a page")
                elif anchor not in anchors(pages[dest][0] if dest in pages else parse(dest, top)[0]):
                    errors.append(f"{where}: no heading of {rel(dest, top)} has the anchor #{anchor}")
    return errors, count, len(pages)


def check_links():
    errors, count, n = broken_links(ROOT)
    # The same pages as every archive carries them: a link into the rest of the checkout breaks there.
    with tempfile.TemporaryDirectory(prefix="tavrin-docs-") as tmp:
        run_quiet([os.path.join(ROOT, "scripts", "copy-docs"), tmp])
        errors += [f"{e} (not among the documents the archives carry: scripts/copy-docs)"
                   for e in broken_links(tmp)[0] if e not in errors]
    if errors:
        raise Failure("\n".join(errors))
    print(f"docs_test: {count} relative links in {n} pages lead to files and headings that exist, "
          "in the checkout and as the archives carry them")


def check_archives():
    """`make dist`'s archives, made twice from the builds `make test` leaves: the same bytes both
    times; each unpacked, its SHA256SUMS naming every other file and matching it, and the links of
    its documents holding inside it."""
    with tempfile.TemporaryDirectory(prefix="tavrin-dist-") as tmp:
        env = dict(os.environ, SOURCE_DATE_EPOCH="315532800")
        for run in ("a", "b"):
            out = os.path.join(tmp, run)
            run_quiet([os.path.join(ROOT, "scripts", "make-dist"), os.path.join(ROOT, "build", "win32"),
                       os.path.join(ROOT, "build", "frei0r"), "0", "0", out, os.path.join(ROOT, "build", "arm64")],
                      env=env)
            run_quiet([os.path.join(ROOT, "scripts", "make-dist-web"), os.path.join(ROOT, "build", "web"), "0", out],
                      env=env)
        archives = sorted(os.listdir(os.path.join(tmp, "a")))
        if archives != sorted(os.listdir(os.path.join(tmp, "b"))):
            raise Failure(f"two runs made different archives: {archives}, {sorted(os.listdir(os.path.join(tmp, 'b')))}")
        for name in archives:
            a, b = (open(os.path.join(tmp, run, name), "rb").read() for run in ("a", "b"))
            if a != b:
                raise Failure(f"{name}: two runs of the same sources differ")
            if not name.endswith((".zip", ".tar.gz")):
                print(f"docs_test: {name}: the same bytes from two runs; not a folder archive, its contents unchecked here")
                continue
            unpacked = os.path.join(tmp, "unpacked", name)
            os.makedirs(unpacked)
            if name.endswith(".zip"):
                zipfile.ZipFile(os.path.join(tmp, "a", name)).extractall(unpacked)
            else:
                run_quiet(["tar", "-xzf", os.path.join(tmp, "a", name), "-C", unpacked])
            (folder,) = os.listdir(unpacked)
            top = os.path.join(unpacked, folder)
            files = sorted(os.path.relpath(os.path.join(d, f), top) for d, _, fs in os.walk(top) for f in fs)
            summed = sorted(line.split(None, 1)[1].strip() for line in open(os.path.join(top, "SHA256SUMS")))
            if summed != [f for f in files if f != "SHA256SUMS"]:
                raise Failure(f"{name}: SHA256SUMS names {summed}, the archive holds {files}")
            check = subprocess.run(["sha256sum", "--quiet", "-c", "SHA256SUMS"], cwd=top, capture_output=True, text=True)
            if check.returncode != 0:
                raise Failure(f"{name}: SHA256SUMS does not match: {check.stdout}{check.stderr}")
            errors, count, n = broken_links(top)
            if errors:
                raise Failure(f"{name}:\n" + "\n".join(errors))
            print(f"docs_test: {name}: the same bytes from two runs; SHA256SUMS covers its {len(files) - 1} files; "
                  f"{count} links in its {n} pages hold")


def run_quiet(cmd, **kw):
    done = subprocess.run(cmd, capture_output=True, **kw)
    if done.returncode != 0:
        raise Failure(f"{cmd[0]} failed: {done.stderr.decode(errors='replace').strip()}")
    return done


def make_inputs(folder):
    shutil.copy(SAMPLE, os.path.join(folder, "in.png"))
    quiet = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]
    run_quiet(quiet + ["-i", SAMPLE, os.path.join(folder, "in.jpg")])
    run_quiet(quiet + ["-loop", "1", "-i", SAMPLE, "-vf", "crop=448:300:0:0", "-frames:v", "10", "-r", "25",
                       "-c:v", "libx264", "-pix_fmt", "yuv420p", os.path.join(folder, "in.mp4")])
    shutil.copy(os.path.join(folder, "in.mp4"), os.path.join(folder, "clip.mp4"))


def scratch_root(folder):
    """A folder laid out as the checkout's root, with the pages' inputs beside the links."""
    os.makedirs(folder)
    for entry in os.listdir(ROOT):
        if not entry.startswith("."):
            os.symlink(os.path.join(ROOT, entry), os.path.join(folder, entry))
    make_inputs(folder)


def files_under(folder):
    out = {}
    for d, dirs, fs in os.walk(folder):  # os.walk follows no links: the checkout's entries stay out
        for f in fs:
            p = os.path.join(d, f)
            if not os.path.islink(p):
                out[p] = os.stat(p).st_mtime_ns
    return out


def checkout_changes():
    """What git sees changed or new in the checkout outside its ignored files (build/ among them)."""
    if not os.path.exists(os.path.join(ROOT, ".git")):
        return None
    return run_quiet(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=all"]).stdout


def asked_for_tavrin(text):
    """How many command lines of the block ask each host for Tavrin."""
    asked = {}
    for line in text.replace("\\\n", " ").split("\n"):
        words = line.split()
        if words and words[0] in HOSTS and TAVRIN_NAMES.search(line):
            asked[words[0]] = asked.get(words[0], 0) + 1
    return asked


def tavrin_loads(prefix):
    """{program: {process id: the tavrin.so it loaded}} from the loader's record of a block."""
    loads = {}
    folder, stem = os.path.split(prefix)
    for name in os.listdir(folder):
        if not name.startswith(stem + "."):
            continue
        program = None
        for line in open(os.path.join(folder, name), errors="replace"):
            m = re.search(r"initialize program: (\S+)", line)
            if m:
                program = os.path.basename(m.group(1))
            m = re.search(r"calling init: (\S*/tavrin\.so)$", line.strip())
            if m:
                loads.setdefault(program, {})[name] = m.group(1)
    return loads


def runs_make(text):
    return any(re.match(r"^\s*(sudo\s+)?make(\s|$)", line) for line in text.split("\n"))


def run_block(page, line, text, env, scratch, record):
    where = f"{rel(page)}:{line}"
    env = dict(env, LD_DEBUG="files", LD_DEBUG_OUTPUT=record)
    in_checkout = runs_make(text)
    cwd = ROOT if in_checkout else scratch
    before, written_before = checkout_changes(), files_under(scratch)
    # A process group of its own, so that a block that never ends (a server) is ended whole.
    block = subprocess.Popen(["bash", "-e", "-o", "pipefail", "-c", text], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        stdout, stderr = block.communicate(timeout=BLOCK_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(block.pid, signal.SIGKILL)
        block.communicate()
        raise Failure(f"{where}: the block ran beyond {BLOCK_TIMEOUT} s")
    done = subprocess.CompletedProcess(block.args, block.returncode, stdout, stderr)
    out = (done.stdout + done.stderr).decode(errors="replace")
    tail = "\n    ".join(out.strip().splitlines()[-25:])
    if done.returncode != 0:
        raise Failure(f"{where}: the block failed (status {done.returncode}), run in {cwd}:\n    {tail}")
    refused = [l for l in done.stderr.decode(errors="replace").splitlines() if l.startswith("tavrin:")]
    if refused:
        raise Failure(f"{where}: the plug-in refused a value: {refused[0]}")
    loads = tavrin_loads(record)
    for host, n in asked_for_tavrin(text).items():
        if len(loads.get(host, {})) < n:
            raise Failure(f"{where}: {n} {host} command(s) ask for Tavrin, {len(loads.get(host, {}))} loaded tavrin.so")
    copies = sorted({p for h in HOSTS for p in loads.get(h, {}).values()})
    strays = [p for p in copies if not (p.startswith(env["HOME"] + os.sep) or p.startswith(ROOT + os.sep))]
    if strays:
        raise Failure(f"{where}: a host loaded {strays[0]}, a copy that neither this page nor the checkout put there "
                      "(an installed package comes first in the hosts' search; see dpkg -S tavrin.so)")
    after = checkout_changes()
    if after != before:
        raise Failure(f"{where}: the block changed the checkout outside build/:\n{after.decode()}")
    written = [p for p, t in files_under(scratch).items() if written_before.get(p) != t]
    empty = [os.path.relpath(p, scratch) for p in written if os.path.getsize(p) == 0]
    if empty:
        raise Failure(f"{where}: the block wrote an empty {empty[0]}")
    print(f"docs_test: {where}: ran {'in the checkout' if in_checkout else 'from a scratch root'}"
          + (f"; Tavrin from {', '.join(c.replace(env['HOME'], '~') for c in copies)}" if copies else ""))


def check_commands():
    for path, what in OTHER_BUILDS:
        if not os.path.exists(os.path.join(ROOT, path)):
            raise Failure(f"{path} is missing: build {what} first (make test builds every preset before its tests)")
    errors, tried, marked = [], 0, 0
    for page in documents():
        _, blocks, errs = parse(page)
        errors += errs
        todo = [(n, text) for n, text, reason in blocks if reason is None]
        marked += len(blocks) - len(todo)
        if not todo:
            continue
        with tempfile.TemporaryDirectory(prefix="tavrin-docs-") as tmp:
            home, scratch, records = (os.path.join(tmp, d) for d in ("home", "root", "loader"))
            os.makedirs(home)
            os.makedirs(records)
            scratch_root(scratch)
            env = {k: v for k, v in os.environ.items() if k not in UNSET}
            env["HOME"] = home
            for n, text in todo:
                try:
                    run_block(page, n, text, env, scratch, os.path.join(records, f"block{n}"))
                    tried += 1
                except Failure as e:
                    errors.append(str(e))
    if errors:
        raise Failure("\n".join(errors))
    print(f"docs_test: {tried} shell blocks ran as written; {marked} are marked as not tried here")


CHECKS = {"links": check_links, "commands": check_commands, "archives": check_archives}


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in CHECKS:
        sys.exit(__doc__.split("Usage: ")[1])
    try:
        if sys.argv[1] == "commands":
            # The blocks' hosts search the system's folders, where the package test installs tavrin.so.
            with editors_lock("docs_test", exclusive=False):
                CHECKS[sys.argv[1]]()
        else:
            CHECKS[sys.argv[1]]()
    except Failure as e:
        sys.exit(f"docs_test: FAILED:\n{e}")


if __name__ == "__main__":
    main()
