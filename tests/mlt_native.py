#!/usr/bin/env python3
"""libmlttavrin.so, Tavrin's own MLT module, inside Debian's melt: MLT_REPOSITORY names a folder of
links to every module of Debian's MLT and ours (MLT reads its modules from that one folder).

  yuv      FFV1 clips through melt's `tavrin` filter, against `tavrin-host apply` on the same frames
           as Y4M, whole frames byte for byte: yuv422p (MLT hands the filter packed 4:2:2, which it
           filters in place) and yuv420p (the consumer asks for 4:2:0), at limited and at full range,
           over SETTINGS and a kernel drawn from a fixed seed; with four rendering threads too (at
           limited range: at full range melt 7.12 itself now and then changes the first frame). MLT
           7.12's consumer writes the V plane of a 4:2:0 frame from the wrong place (fixed in 7.14),
           so a 4:2:0 render is held to melt's unfiltered render of tavrin-host's frames, which goes
           through the same consumer, and its Y and U planes to tavrin-host's directly;
  rgba     an RGBA clip (as pictures and titles come) through the RGB mapping, against tavrin-host
           on the picture and against tavrin.so in melt;
  amount   keyframed amounts (linear, and smooth ones that overshoot 1): each frame equals the
           frame rendered at the constant amount MLT's own interpolation gives there (through its
           Python binding, tests/mlt_amounts.py), the keyframes at 0 and 1 equal the clip and
           tavrin-host's frame;
  project  every parameter away from its default saved as a project and rendered from the file:
           the same frames, the values as set; refused values (a kernel of three numbers, divisor 0)
           render with the defaults, with one line each.

Usage: tests/mlt_native.py CHECK --module FILE --plugin-dir DIR --win32 BUILD_DIR --work DIR"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import frei0r_hosts as hosts  # noqa: E402
from frei0r_hosts import Failure, QUIET, run  # noqa: E402

ROOT = hosts.ROOT
MLT_MODULES = subprocess.run(["pkg-config", "--variable=moduledir", "mlt-framework-7"], capture_output=True,
                             text=True).stdout.strip() or "/usr/lib/x86_64-linux-gnu/mlt-7"
WIDTH, HEIGHT, FRAMES = 320, 240, 8


def random_setting():
    """A free kernel and switches drawn from a fixed seed: settings no table here lists."""
    rng = random.Random(33)
    kernel = [rng.randint(-20, 40) for _ in range(9)]
    divisor = rng.randint(1, 60)
    y, chroma, vector = True, rng.random() < 0.7, rng.random() < 0.5
    values = {"kernel": " ".join(map(str, kernel)), "divisor": str(divisor), "chroma": chroma, "vector": vector}
    options = ["--kernel", ",".join(map(str, kernel)), "--divisor", str(divisor), "--no-auto-divisor"]
    options += ([] if chroma else ["--no-cbcr"]) + ([] if vector else ["--no-sse2"]) + ([] if y else ["--no-y"])
    return (f"drawn kernel {values['kernel']} / {divisor}", values, options)


SETTINGS = hosts.SETTINGS + [random_setting()]


def repository(work, module):
    """A folder of links to MLT's modules and ours, for MLT_REPOSITORY."""
    folder = os.path.join(work, "mlt-7")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name in os.listdir(MLT_MODULES):
        if name == "libmlttavrin.so":  # the package's, where it is installed: the build's stands in
            continue
        os.symlink(os.path.join(MLT_MODULES, name), os.path.join(folder, name))
    os.symlink(os.path.abspath(module), os.path.join(folder, "libmlttavrin.so"))
    return folder


class Melt:
    def __init__(self, args):
        self.args, self.work = args, args.work
        self.env = dict(hosts.host_env(args.work, args.plugin_dir), MLT_REPOSITORY=repository(args.work, args.module))
        self.profile = hosts.melt_profile(WIDTH, HEIGHT, args.work)
        # With -quiet, melt renders on without a filter it cannot find, saying nothing.
        query = run(["melt", "-query", "filter=tavrin"], env=self.env, what="melt -query").stdout.decode(errors="replace")
        if "identifier: tavrin" not in query:
            raise Failure(f"melt does not find the filter tavrin in {self.env['MLT_REPOSITORY']}: {query.strip()}")

    def render(self, inputs, out, consumer, reports=None, what="melt"):
        """melt with INPUTS (producers, filters) into OUT through the avformat consumer; the filter's
        warnings (which -quiet would hide) go to `reports` if given, else fail."""
        for _ in range(hosts.MELT_ATTEMPTS):
            if os.path.exists(out):
                os.remove(out)
            done = run(["melt", "-profile", self.profile] + inputs + ["-consumer", f"avformat:{out}"] + consumer,
                       env=self.env, what=what)
            if os.path.exists(out) and os.path.getsize(out) > 0:
                break
        lines = [l for l in done.stderr.decode(errors="replace").splitlines() if "tavrin:" in l]
        if reports is None and lines:
            raise Failure(f"{what}: the filter reported: {lines[0]}")
        if reports is not None:
            reports += lines
        return open(out, "rb").read()


def frames_of(y4m):
    """A Y4M stream's frames' bytes, without the stream's header (whose tags differ between writers)."""
    return y4m[y4m.index(b"\n") + 1:]


def y4m_of(clip, work, name, full):
    out = os.path.join(work, name + ".y4m")
    run(["ffmpeg"] + QUIET + ["-i", clip] + (["-color_range", "pc"] if full else []) + ["-f", "yuv4mpegpipe",
                                                                                       "-strict", "-1", out])
    return out


def host_y4m(args, source, name, options):
    out = os.path.join(args.work, name + ".y4m")
    hosts.tavrin_host(args.win32, source, out, options)
    return out


def clip(work, name, pix_fmt, full):
    """A moving test picture with noise, so that every kernel changes it, as a lossless clip."""
    out = os.path.join(work, name + ".mkv")
    range_args = ["-color_range", "pc"] if full else []
    run(["ffmpeg"] + QUIET + ["-f", "lavfi", "-i", f"testsrc2=size={WIDTH}x{HEIGHT}:rate=25", "-frames:v", str(FRAMES),
                              "-vf", f"noise=alls=30:allf=t,format={pix_fmt}"] + range_args + ["-c:v", "ffv1", out])
    return out


def melt_values(values):
    return hosts.melt_properties(values)


# (name, the clip's format, the consumer's image format in MLT, full range)
YUV_CASES = [
    ("yuv422p", "yuv422p", "yuv422", False),
    ("yuv422p, full range", "yuv422p", "yuv422", True),
    ("yuv420p", "yuv420p", "yuv420p", False),
    ("yuv420p, full range", "yuv420p", "yuv420p", True),
]


def planes_420(frames, n):
    """Frame n's Y and U planes of a 4:2:0 stream, the part MLT 7.12's consumer writes as it is."""
    size = WIDTH * HEIGHT * 3 // 2
    start = n * (len(b"FRAME\n") + size) + len(b"FRAME\n")
    return frames[start:start + WIDTH * HEIGHT * 5 // 4]


def check_yuv(args):
    melt = Melt(args)
    for case, pix_fmt, image_format, full in YUV_CASES:
        source = clip(args.work, f"clip-{pix_fmt}-{int(full)}", pix_fmt, full)
        source_y4m = y4m_of(source, args.work, f"clip-{pix_fmt}-{int(full)}", full)
        consumer = ["f=yuv4mpegpipe", "strict=-1", f"pix_fmt={pix_fmt}", f"mlt_image_format={image_format}"]
        consumer += ["color_range=pc"] if full else []
        for n, (name, values, options) in enumerate(SETTINGS):
            expected = host_y4m(args, source_y4m, f"host-{pix_fmt}-{int(full)}-{n}", options)
            # Four rendering threads at full range only on limited: there, melt 7.12 now and then
            # hands a filter the first frame converted to limited range and back, with MLT's own
            # brightness as with this one.
            for threads in ("-1",) if full else ("-1", "-4"):
                actual = frames_of(melt.render([source, "-filter", "tavrin"] + melt_values(values),
                                               os.path.join(args.work, f"melt-{pix_fmt}-{int(full)}-{n}.y4m"),
                                               consumer + [f"real_time={threads}"]))
                wanted = frames_of(open(expected, "rb").read())
                if pix_fmt == "yuv420p":
                    for f in range(FRAMES):
                        if planes_420(actual, f) != planes_420(wanted, f):
                            raise Failure(f"{case}, {name}, real_time={threads}: frame {f}'s Y or U differs from tavrin-host's")
                    wanted = frames_of(melt.render([expected], os.path.join(args.work, "through-consumer.y4m"), consumer))
                if actual != wanted:
                    raise Failure(f"{case}, {name}, real_time={threads}: melt's frames differ from tavrin-host's")
                print(f"mlt_native: {FRAMES} frames {case}, {name}, real_time={threads}: melt tavrin = tavrin-host apply")


def check_rgba(args):
    melt = Melt(args)
    picture, source = hosts.rgba_sample(args.work)
    width, height = 451, 300
    melt.profile = hosts.melt_profile(width, height, args.work)
    for n, (name, values, options) in enumerate(SETTINGS):
        expected = hosts.tavrin_host_frame(args.win32, picture, args.work, f"host-{n}", options)
        actual = melt.render([source, "-filter", "tavrin"] + melt_values(values), os.path.join(args.work, f"melt-{n}.rgba"),
                             list(hosts.MELT_RAW_RGBA) + ["real_time=-1"])
        hosts.compare(actual, expected, width, height, f"melt tavrin on RGBA, {name}")
        print(f"mlt_native: {width}x{height} RGBA, {name}: melt tavrin = tavrin-host apply")


AMOUNT_CASES = ["0=0;7=1", "0=0.2;3~=1.3;7~=0"]


def check_amount(args):
    melt = Melt(args)
    source = clip(args.work, "clip", "yuv422p", False)
    consumer = ["f=yuv4mpegpipe", "pix_fmt=yuv422p", "real_time=-1"]
    size = len(b"FRAME\n") + WIDTH * HEIGHT * 2
    preset = ["preset=4"]
    unfiltered = frames_of(open(y4m_of(source, args.work, "clip", False), "rb").read())
    whole = frames_of(open(host_y4m(args, os.path.join(args.work, "clip.y4m"), "host", ["--preset", "4"]), "rb").read())
    for n, text in enumerate(AMOUNT_CASES):
        amounts = json.loads(run([os.path.join(ROOT, "tests", "mlt_amounts.py"), text, str(FRAMES),
                                  str(FRAMES), "25"]).stdout)
        # An amount past 1 is held to 1, with a line for each value, as tavrin.so does.
        reports = []
        keyed = frames_of(melt.render([source, "-filter", "tavrin"] + preset + [f"amount={text}"],
                                      os.path.join(args.work, f"keyed-{n}.y4m"), consumer, reports=reports))
        beyond = {a for a in amounts if a > 1}
        if len(reports) != len(beyond) or any("amount" not in r or "1 is used" not in r for r in reports):
            raise Failure(f"amount {text}: the lines {reports}, one for each amount past 1 ({beyond}) expected")
        for f, amount in enumerate(amounts):
            frame = keyed[f * size:(f + 1) * size]
            settled = min(max(amount, 0.0), 1.0)
            if settled in (0.0, 1.0):
                want = (unfiltered if settled == 0 else whole)[f * size:(f + 1) * size]
            else:
                constant = frames_of(melt.render([source, "-filter", "tavrin"] + preset + [f"amount={amount!r}"],
                                                 os.path.join(args.work, "constant.y4m"), consumer, reports=[]))
                want = constant[f * size:(f + 1) * size]
            if frame != want:
                raise Failure(f"amount {text}: frame {f} (amount {amount}) differs")
        print(f"mlt_native: amount {text} over {FRAMES} frames = each frame at MLT's interpolated value")


def check_project(args):
    melt = Melt(args)
    source = clip(args.work, "clip", "yuv422p", False)
    consumer = ["f=yuv4mpegpipe", "pix_fmt=yuv422p", "real_time=-1"]
    for n, (shown, values) in enumerate(hosts.PROJECT_CASES):
        props = melt_values(values) + ["amount=0=0.3;7=0.9"]
        direct = melt.render([source, "-filter", "tavrin"] + props, os.path.join(args.work, f"direct-{n}.y4m"), consumer)
        project = os.path.join(args.work, f"project-{n}.mlt")
        run(["melt", "-quiet", "-profile", melt.profile, source, "-filter", "tavrin"] + props +
            ["-consumer", f"xml:{project}", f"root={args.work}"], env=melt.env, what="melt -consumer xml")
        saved = hosts.saved_filter_properties(project, "tavrin")
        for key, value in values.items():
            if saved.get(key) != hosts.melt_value(value):
                raise Failure(f"{project}: {key}={saved.get(key)!r}, {hosts.melt_value(value)!r} set")
        reopened = melt.render([project], os.path.join(args.work, f"reopened-{n}.y4m"), consumer)
        if frames_of(reopened) != frames_of(direct):
            raise Failure(f"{project}: its frames differ from the command line's")
        print(f"mlt_native: {', '.join(f'{k}={hosts.melt_value(v)}' for k, v in values.items())}: saved, reopened, same frames")
    reports = []
    unfiltered = frames_of(open(y4m_of(source, args.work, "clip", False), "rb").read())
    refused = melt.render([source, "-filter", "tavrin", "kernel=1 2 3", "divisor=0"],
                          os.path.join(args.work, "refused.y4m"), consumer, reports=reports)
    if frames_of(refused) != unfiltered:
        raise Failure("refused values: the frames are not the defaults' (unchanged)")
    if len(reports) != 2 or not any("kernel" in r for r in reports) or not any("divisor" in r for r in reports):
        raise Failure(f"refused values: {reports}, one line for each expected")
    print(f"mlt_native: a refused kernel and divisor: the defaults, one line each over {FRAMES} frames")


CHECKS = {"yuv": check_yuv, "rgba": check_rgba, "amount": check_amount, "project": check_project}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("check", choices=sorted(CHECKS))
    ap.add_argument("--module", required=True, help="libmlttavrin.so")
    ap.add_argument("--plugin-dir", required=True, help="the folder of tavrin.so")
    ap.add_argument("--win32", required=True, help="the win32 build tree (tavrin.auf, host/tavrin-host.exe)")
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    try:
        CHECKS[args.check](args)
    except Failure as e:
        print(f"mlt_native {args.check}: FAIL: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
