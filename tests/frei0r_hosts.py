#!/usr/bin/env python3
"""tavrin.so inside the real hosts, Debian's ffmpeg and melt, found through FREI0R_PATH (and HOME
pointed at the work directory, so that no copy in ~/.frei0r-1/lib can stand in for the build).
Every comparison is of whole RGBA frames, byte for byte:

  ffmpeg-host  the sample cropped to 448x300 (4 x width a multiple of 64, so FFmpeg hands the
               plug-in unpadded rows), with an alpha ramp, through `-vf frei0r`, against
               `tavrin-host apply` on the same picture;
  melt-host    a one-frame lossless RGBA clip of the whole sample (451x300: melt does not pad)
               through melt's frei0r.tavrin, against `tavrin-host apply` on the picture;
  melt-ffmpeg  a 100-frame lossless pan (320x240) through both hosts, frame by frame; melt once
               more with four rendering threads (real_time=-4), filtering several frames at once;
               and a bad preset in melt, reported once over the 100 frames, which stay unchanged;
  melt-project every parameter set away from its default on melt's command line, saved as a project
               (`-consumer xml:` with a root, as every saved project has) and rendered from the
               file: the same frames as the command line, and the file holds the value as set;
  gst-launch   the 451x300 RGBA picture through GStreamer's frei0r-filter-tavrin (gst-launch-1.0),
               against `tavrin-host apply`;
  ges          the opaque sample through GES (ges-launch-1.0, Pitivi's engine) rendered as PNG
               frames, against `tavrin-host apply`; and the .xges project it saves, loaded again
               and rendered, with the values in the file;
  gst-live     each string parameter set on an element that is already running (as Pitivi's fields
               set it; GStreamer 1.22 then hands the plug-in the text itself, not a pointer to it),
               against the same value set before the element started;
  amount       the amount in FFmpeg, gst-launch-1.0 and melt, and melt's keyframes (linear, and
               smooth ones that overshoot 1) frame by frame, against the reference model at the
               value each host handed over, read back by a probe filter run in the same host; and
               what each host does with an amount outside 0..1;
  refused      a saved project with refused values (a kernel of three numbers, divisor 0) renders
               with each parameter's default, against the reference model, one line for each.

Each runs every setting of SETTINGS (melt-ffmpeg the first two, melt-project its own table), and
fails on any differing byte, on a host's error, and on any line the plug-in prints about a bad value.
Usage: tests/frei0r_hosts.py CHECK --plugin-dir DIR --win32 BUILD_DIR --work DIR"""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE = os.path.join(ROOT, "samples", "chelsea.png")
QUIET = ["-hide_banner", "-loglevel", "error", "-nostdin", "-y"]

# The parameters in the plug-in's order with their defaults; FFmpeg takes them by position.
PARAMS = [("preset", ""), ("kernel", "0 0 0 0 1 0 0 0 0"), ("divisor", "auto"), ("y", True), ("chroma", True),
          ("vector", True), ("workers", ""), ("amount", 1.0)]
# The fields FFmpeg's filter_params always spells here: through the switches.
FFMPEG_FIELDS = 6

# (name, the plug-in's parameters that differ from the defaults, the same as tavrin-host's options)
SETTINGS = [
    ("preset 4", {"preset": "4"}, ["--preset", "4"]),
    ("free kernel, divisor 7, integer rule, 3 workers",
     {"kernel": "1 -2 3 0 5 0 -1 2 1", "divisor": "7", "vector": False, "workers": "3"},
     ["--kernel", "1,-2,3,0,5,0,-1,2,1", "--divisor", "7", "--no-auto-divisor", "--no-sse2"]),
    ("preset 10, Y alone", {"preset": "10", "chroma": False}, ["--preset", "10", "--no-cbcr"]),
    ("weighted blur, chroma alone", {"kernel": "1 2 1 2 4 2 1 2 1", "y": False},
     ["--kernel", "1,2,1,2,4,2,1,2,1", "--no-y"]),
]

BLUR = "1 2 1 2 4 2 1 2 1"
# (the parameter each case shows, the values set): each parameter away from its default, on a
# kernel where that value changes the frames (for `vector`, one whose two rules round differently);
# `workers` changes no frame, and only the file shows it. The last case writes every switch out as
# on: a loader that took a switch for a file name would turn it off, as MLT's did with `luma`.
PROJECT_CASES = [
    ("preset", {"preset": "7"}),
    ("kernel", {"kernel": "1 -2 3 0 5 0 -1 2 1"}),
    ("divisor", {"kernel": BLUR, "divisor": "5"}),
    ("y", {"kernel": BLUR, "y": False}),
    ("chroma", {"kernel": BLUR, "chroma": False}),
    ("vector", {"kernel": BLUR, "vector": False}),
    ("workers", {"preset": "4", "workers": "3"}),
    (None, {"kernel": BLUR, "y": True, "chroma": True, "vector": True}),
]

# GES's track caps with their types spelled out: `--save-only` writes untyped fields as strings,
# and the saved project then fails to negotiate.
GES_CAPS = "video/x-raw,width=(int)451,height=(int)300,framerate=(fraction)25/1"

# An alpha that varies from pixel to pixel, so that its passing through unchanged shows.
ALPHA_RAMP = "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(3*X+5*Y,256)'"


class Failure(Exception):
    pass


def run(cmd, env=None, what=None):
    done = subprocess.run(cmd, capture_output=True, env=env)
    if done.returncode != 0:
        raise Failure(f"{what or os.path.basename(cmd[0])} failed (status {done.returncode}): "
                      f"{done.stderr.decode(errors='replace').strip()}")
    return done


def tree(path):
    """Every folder (with a trailing /) and file under PATH, relative to it, sorted."""
    out = []
    for top, dirs, files in os.walk(path):
        out += [os.path.relpath(os.path.join(top, n), path) + "/" for n in dirs]
        out += [os.path.relpath(os.path.join(top, n), path) for n in files]
    return sorted(out)


def host_env(work, plugin_dir):
    return dict(os.environ, FREI0R_PATH=plugin_dir, HOME=work)


def check_plugin_quiet(stderr, what):
    lines = [l for l in stderr.decode(errors="replace").splitlines() if l.startswith("tavrin:")]
    if lines:
        raise Failure(f"{what}: the plug-in reported a bad value: {lines[0]}")


def ffmpeg_params(values):
    """FFmpeg sets every field up to the last one given, empty ones included, and takes an empty
    field as that value: so every field before the last one set is spelled."""
    last = max([FFMPEG_FIELDS - 1] + [i for i, (name, _) in enumerate(PARAMS) if name in values])
    cells = []
    for name, default in PARAMS[:last + 1]:
        v = values.get(name, default)
        cells.append(("y" if v else "n") if isinstance(default, bool) else str(v))
    return "|".join(cells)


def melt_value(v):
    return ("1" if v else "0") if isinstance(v, bool) else str(v)


def melt_properties(values):
    return [f"{name}={melt_value(v)}" for name, v in values.items()]


def gst_value(v):
    return ("true" if v else "false") if isinstance(v, bool) else str(v)


def gst_properties(values):
    return [f'{name}="{v}"' if isinstance(v, str) else f"{name}={gst_value(v)}" for name, v in values.items()]


def gst_env(work, plugin_dir):
    # A registry of its own, so that GStreamer scans this tavrin.so afresh and the user's stays as it was.
    return dict(host_env(work, plugin_dir), GST_REGISTRY=os.path.join(work, "gst-registry.bin"))


def rgba_of(path, work, name):
    """A picture's pixels as raw RGBA (alpha 255 where the picture has none)."""
    out = os.path.join(work, name + ".rgba")
    run(["ffmpeg"] + QUIET + ["-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", out])
    return open(out, "rb").read()


def tavrin_host(win32, picture, out, options):
    env = dict(os.environ, TAVRIN_HOST_EXE=os.path.join(win32, "host", "tavrin-host.exe"),
               WINEPREFIX=os.path.join(win32, "wineprefix"))
    run([os.path.join(ROOT, "scripts", "tavrin-host"), "apply", os.path.join(win32, "tavrin.auf"), picture, out] + options,
        env=env, what="tavrin-host apply")


def tavrin_host_frame(win32, picture, work, name, options):
    """tavrin-host apply's picture for `options` as raw RGBA (its PNG kept as WORK/NAME.png)."""
    png = os.path.join(work, name + ".png")
    tavrin_host(win32, picture, png, options)
    return rgba_of(png, work, name)


def ffmpeg_frei0r(source, out, values, work, plugin_dir):
    done = run(["ffmpeg"] + QUIET + ["-i", source, "-vf", f"frei0r=filter_name=tavrin:filter_params={ffmpeg_params(values)}",
                                     "-f", "rawvideo", "-pix_fmt", "rgba", out], env=host_env(work, plugin_dir), what="ffmpeg")
    check_plugin_quiet(done.stderr, "ffmpeg")
    return open(out, "rb").read()


def melt_profile(width, height, work):
    profile = os.path.join(work, f"profile-{width}x{height}")
    with open(profile, "w") as f:
        f.write(f"description={width}x{height}\nframe_rate_num=25\nframe_rate_den=1\nwidth={width}\nheight={height}\n"
                f"progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num={width}\n"
                f"display_aspect_den={height}\ncolorspace=601\n")
    return profile


# melt's consumer in every render here: raw RGBA, and one thread that renders ahead and never
# drops a late frame, however busy the machine is (melt's default, real_time=1, drops them).
MELT_RAW_RGBA = ("f=rawvideo", "pix_fmt=rgba")
MELT_RENDER_AHEAD = ("real_time=-1",)
MELT_ATTEMPTS = 3


def melt_render(args, out, env, what="melt", consumer=MELT_RENDER_AHEAD, fresh=()):
    """melt with ARGS (producers, filters) rendered into raw RGBA at OUT; the completed run. With
    every processor busy, melt now and then exits 0 having written no frame at all: its consumer
    stops before the first one (here, one or two runs in a hundred). Such a run is repeated, with the
    files in `fresh` removed first, as OUT is; a run that writes frames is taken as it is, so a
    wrong frame or a host that never writes one still fails."""
    for _ in range(MELT_ATTEMPTS):
        for f in (out, *fresh):
            if os.path.exists(f):
                os.remove(f)
        done = run(["melt", "-quiet"] + args + ["-consumer", f"avformat:{out}", *MELT_RAW_RGBA, *consumer], env=env,
                   what=what)
        if os.path.exists(out) and os.path.getsize(out) > 0:
            return done
    raise Failure(f"{what} wrote no frame to {out} in {MELT_ATTEMPTS} runs (status 0): "
                  f"{done.stderr.decode(errors='replace').strip()!r}")


def run_melt(args, work, plugin_dir, reports=None, out=None, consumer=MELT_RENDER_AHEAD):
    """melt with ARGS, or given OUT, ARGS rendered there (melt_render); the plug-in's bad-value
    lines go to `reports` if given, else fail."""
    env = host_env(work, plugin_dir)
    done = (melt_render(args, out, env, consumer=consumer) if out else run(["melt", "-quiet"] + args, env=env, what="melt"))
    err = done.stderr.decode(errors="replace")
    if "frei0r.tavrin" in err:  # melt goes on without a filter it cannot load
        raise Failure(f"melt: {err.strip()}")
    if reports is None:
        check_plugin_quiet(done.stderr, "melt")
    else:
        reports += [l for l in err.splitlines() if l.startswith("tavrin:")]
    return done


def melt_frei0r(source, out, width, height, values, work, plugin_dir, consumer=MELT_RENDER_AHEAD, reports=None):
    """The frames melt wrote with the filter given on its command line."""
    run_melt(["-profile", melt_profile(width, height, work), source, "-filter", "frei0r.tavrin"] + melt_properties(values),
             work, plugin_dir, reports, out=out, consumer=consumer)
    return open(out, "rb").read()


def compare(actual, expected, width, height, what):
    """Fails with the first differing pixels of the first differing frame."""
    frame = 4 * width * height
    if len(actual) != len(expected):
        raise Failure(f"{what}: {len(actual) // frame} frames ({len(actual)} bytes), {len(expected) // frame} expected")
    if actual == expected:
        return
    for n in range(len(expected) // frame):
        a, e = actual[n * frame:(n + 1) * frame], expected[n * frame:(n + 1) * frame]
        if a != e:
            pixels = [i for i in range(width * height) if a[4 * i:4 * i + 4] != e[4 * i:4 * i + 4]]
            shown = "; ".join(f"({i % width},{i // width}) {tuple(a[4 * i:4 * i + 4])} != {tuple(e[4 * i:4 * i + 4])}"
                              for i in pixels[:4])
            raise Failure(f"{what}: frame {n + 1}: {len(pixels)} of {width * height} pixels differ: {shown}")


def check_ffmpeg_host(args):
    width, height = 448, 300
    picture = os.path.join(args.work, "crop.png")
    run(["ffmpeg"] + QUIET + ["-i", SAMPLE, "-vf", f"crop={width}:{height}:0:0,{ALPHA_RAMP}", "-pix_fmt", "rgba", picture])
    for n, (name, values, options) in enumerate(SETTINGS):
        expected = tavrin_host_frame(args.win32, picture, args.work, f"host-{n}", options)
        actual = ffmpeg_frei0r(picture, os.path.join(args.work, f"ffmpeg-{n}.rgba"), values, args.work, args.plugin_dir)
        compare(actual, expected, width, height, f"ffmpeg -vf frei0r, {name}")
        print(f"frei0r_hosts: {width}x{height}, {name}: ffmpeg -vf frei0r = tavrin-host apply")


def rgba_sample(work):
    """The whole sample (451x300) with the alpha ramp: as a PNG picture and as a lossless clip."""
    picture, clip = os.path.join(work, "sample.png"), os.path.join(work, "sample.mkv")
    # 8 bits a sample in both: left to itself FFmpeg stores this RGBA as 16-bit samples, which
    # tavrin-host's picture decoder and melt's conversion bring to 8 bits each in its own way.
    run(["ffmpeg"] + QUIET + ["-i", SAMPLE, "-vf", ALPHA_RAMP, "-pix_fmt", "rgba", picture])
    run(["ffmpeg"] + QUIET + ["-i", picture, "-c:v", "ffv1", "-pix_fmt", "bgra", clip])
    return picture, clip


def check_melt_host(args):
    width, height = 451, 300
    picture, clip = rgba_sample(args.work)
    for n, (name, values, options) in enumerate(SETTINGS):
        expected = tavrin_host_frame(args.win32, picture, args.work, f"host-{n}", options)
        actual = melt_frei0r(clip, os.path.join(args.work, f"melt-{n}.rgba"), width, height, values, args.work, args.plugin_dir)
        compare(actual, expected, width, height, f"melt frei0r.tavrin, {name}")
        print(f"frei0r_hosts: {width}x{height}, {name}: melt frei0r.tavrin = tavrin-host apply")


def check_melt_ffmpeg(args):
    width, height, frames = 320, 240, 100
    clip = os.path.join(args.work, "pan.mkv")
    run(["ffmpeg"] + QUIET + ["-loop", "1", "-framerate", "25", "-i", SAMPLE, "-frames:v", str(frames), "-vf",
                              f"crop={width}:{height}:x='(iw-ow)*n/{frames - 1}':y='(ih-oh)*n/{frames - 1}',format=rgb24",
                              "-c:v", "ffv1", clip])
    source = rgba_of(clip, args.work, "pan")
    for n, (name, values, _) in enumerate(SETTINGS[:2]):
        by_ffmpeg = ffmpeg_frei0r(clip, os.path.join(args.work, f"ffmpeg-{n}.rgba"), values, args.work, args.plugin_dir)
        by_melt = melt_frei0r(clip, os.path.join(args.work, f"melt-{n}.rgba"), width, height, values, args.work, args.plugin_dir)
        compare(by_melt, by_ffmpeg, width, height, f"melt against ffmpeg, {name}")
        if by_melt == source:
            raise Failure(f"{name}: neither host changed the frames")
        print(f"frei0r_hosts: {frames} frames of {width}x{height}, {name}: melt = ffmpeg, frame by frame")
        # Four rendering threads of melt's consumer, which run the filter on several frames at once.
        parallel = melt_frei0r(clip, os.path.join(args.work, f"melt-parallel-{n}.rgba"), width, height, values, args.work,
                               args.plugin_dir, consumer=["real_time=-4"])
        compare(parallel, by_ffmpeg, width, height, f"melt with four rendering threads against ffmpeg, {name}")
        print(f"frei0r_hosts: {frames} frames of {width}x{height}, {name}: melt with four rendering threads = ffmpeg")
    # melt sets every parameter before every frame: a bad value is reported once, and the frames
    # have the parameter's default (here no preset, the identity).
    reports = []
    kept = melt_frei0r(clip, os.path.join(args.work, "melt-bad-preset.rgba"), width, height, {"preset": "14"}, args.work,
                       args.plugin_dir, reports=reports)
    compare(kept, source, width, height, "melt with preset 14 against the unfiltered frames")
    if len(reports) != 1 or '"14"' not in reports[0]:
        raise Failure(f"melt with preset 14: {len(reports)} bad-value lines over {frames} frames, one expected: {reports[:2]}")
    print(f"frei0r_hosts: {frames} frames of {width}x{height}, preset 14 in melt: one line, frames unchanged")


def saved_filter_properties(project, service, root=None):
    """The properties of the one `service` filter in a saved MLT project, whose root is `root` if given."""
    doc = ET.parse(project).getroot()
    if root is not None and doc.get("root") != root:
        raise Failure(f"{project}: root {doc.get('root')!r}, {root!r} expected")
    filters = [{p.get("name"): p.text or "" for p in f.iter("property")} for f in doc.iter("filter")]
    filters = [f for f in filters if f.get("mlt_service") == service]
    if len(filters) != 1:
        raise Failure(f"{project}: {len(filters)} {service} filters, one expected")
    return filters[0]


def check_melt_project(args):
    width, height = 451, 300
    _, clip = rgba_sample(args.work)
    profile = melt_profile(width, height, args.work)
    for n, (shown, values) in enumerate(PROJECT_CASES):
        name = ", ".join(f"{k}={melt_value(v)}" for k, v in values.items())
        typed = melt_frei0r(clip, os.path.join(args.work, f"typed-{n}.rgba"), width, height, values, args.work, args.plugin_dir)
        if shown not in (None, "workers"):
            without = {k: v for k, v in values.items() if k != shown}
            other = melt_frei0r(clip, os.path.join(args.work, f"without-{n}.rgba"), width, height, without, args.work,
                                args.plugin_dir)
            if other == typed:
                raise Failure(f"{name}: the frames are the same without {shown}, so they cannot show it kept")
        project = os.path.join(args.work, f"project-{n}.mlt")
        run_melt(["-profile", profile, clip, "-filter", "frei0r.tavrin"] + melt_properties(values) +
                 ["-consumer", f"xml:{project}", f"root={args.work}"], args.work, args.plugin_dir)
        saved = saved_filter_properties(project, "frei0r.tavrin", args.work)
        for k, v in values.items():
            if saved.get(k) != melt_value(v):
                raise Failure(f"{project}: {k} saved as {saved.get(k)!r}, {melt_value(v)!r} set")
        out = os.path.join(args.work, f"project-{n}.rgba")
        run_melt([project], args.work, args.plugin_dir, out=out)
        compare(open(out, "rb").read(), typed, width, height, f"melt's saved project against its command line, {name}")
        print(f"frei0r_hosts: {name}: kept in the saved project, rendered from it = the command line")


def check_gst_launch(args):
    width, height = 451, 300
    picture, _ = rgba_sample(args.work)
    for n, (name, values, options) in enumerate(SETTINGS):
        expected = tavrin_host_frame(args.win32, picture, args.work, f"host-{n}", options)
        out = os.path.join(args.work, f"gst-{n}.rgba")
        done = run(["gst-launch-1.0", "-q", "filesrc", f'location="{picture}"', "!", "pngdec", "!", "videoconvert", "!",
                    "video/x-raw,format=RGBA", "!", "frei0r-filter-tavrin"] + gst_properties(values) +
                   ["!", "filesink", f'location="{out}"'], env=gst_env(args.work, args.plugin_dir))
        check_plugin_quiet(done.stderr, "gst-launch-1.0")
        compare(open(out, "rb").read(), expected, width, height, f"gst-launch-1.0 frei0r-filter-tavrin, {name}")
        print(f"frei0r_hosts: {width}x{height}, {name}: gst-launch-1.0 frei0r-filter-tavrin = tavrin-host apply")


def ges_launch(args, options, what):
    done = run(["ges-launch-1.0", "--no-interactive", "--track-types=video"] + options,
               env=gst_env(args.work, args.plugin_dir), what=what)
    check_plugin_quiet(done.stderr, what)


def ges_frames(movie, expected, width, height, args, what):
    """Every frame FFmpeg decodes from the PNG-in-QuickTime render, each against `expected`."""
    actual = rgba_of(movie, args.work, os.path.basename(movie))
    frames = len(actual) // len(expected)
    if frames < 1:
        raise Failure(f"{what}: no frame in {movie}")
    compare(actual, expected * frames, width, height, what)
    return frames


def saved_ges_properties(project):
    """The element's properties as the .xges keeps them: the effect's children-properties."""
    effects = [e for e in ET.parse(project).getroot().iter("effect") if e.get("asset-id") == "frei0r-filter-tavrin"]
    if len(effects) != 1:
        raise Failure(f"{project}: {len(effects)} frei0r-filter-tavrin effects, one expected")
    fields = re.findall(r'frei0r-filter-tavrin::([a-z]+)=\(\w+\)("(?:[^"\\]|\\.)*"|[^,;]*)',
                        effects[0].get("children-properties", ""))
    return {k: re.sub(r"\\(.)", r"\1", v[1:-1] if v.startswith('"') else v) for k, v in fields}


def check_ges(args):
    width, height = 451, 300
    # GES lays every clip over an opaque black background, so the opaque sample is what passes
    # through unchanged but for the filter.
    clip = pathlib.Path(SAMPLE).as_uri()
    render = ["-f", "video/quicktime:image/png", "-o"]
    for n, (name, values, options) in enumerate(SETTINGS):
        expected = tavrin_host_frame(args.win32, SAMPLE, args.work, f"host-{n}", options)
        # The effect by its bare name and its values as child properties, as Pitivi saves them.
        timeline = ["+clip", clip, "duration=0.08", "+effect", "frei0r-filter-tavrin"]
        for k, v in values.items():
            timeline += [f"set-{k}", gst_value(v)]
        timeline += ["--video-caps", GES_CAPS]
        movie = os.path.join(args.work, f"ges-{n}.mov")
        ges_launch(args, timeline + render + [pathlib.Path(movie).as_uri()], "ges-launch-1.0")
        frames = ges_frames(movie, expected, width, height, args, f"ges-launch-1.0 frei0r-filter-tavrin, {name}")
        print(f"frei0r_hosts: {width}x{height}, {name}: ges-launch-1.0, {frames} frames = tavrin-host apply")

        project = os.path.join(args.work, f"ges-{n}.xges")
        ges_launch(args, timeline + ["--save-only", pathlib.Path(project).as_uri()], "ges-launch-1.0 --save-only")
        saved = saved_ges_properties(project)
        for k, v in values.items():
            if saved.get(k) != gst_value(v):
                raise Failure(f"{project}: {k} saved as {saved.get(k)!r}, {gst_value(v)!r} set")
        movie = os.path.join(args.work, f"ges-{n}-loaded.mov")
        ges_launch(args, ["-l", pathlib.Path(project).as_uri()] + render + [pathlib.Path(movie).as_uri()],
                   "ges-launch-1.0 -l")
        frames = ges_frames(movie, expected, width, height, args, f"the .xges saved by ges-launch-1.0, loaded, {name}")
        print(f"frei0r_hosts: {width}x{height}, {name}: kept in the .xges, rendered from it, {frames} frames = tavrin-host apply")


# (parameter, value, whether the frame changes from the default's): a short text, whose allocation's
# leftover bytes follow it, and a long one, whose first bytes read as no address at all.
LIVE_SETTINGS = [("preset", "4", True), ("kernel", "0 -1 0 -1 5 -1 0 -1 0", True), ("divisor", "8", True),
                 ("workers", "3", False)]


def check_gst_live(args):
    for name, value, changes in LIVE_SETTINGS:
        what = f"gst-live {name}={value!r}"
        work = os.path.join(args.work, name)
        os.makedirs(work)
        done = run(["/usr/bin/python3", os.path.join(ROOT, "tests", "gst_live.py"), work, name, value],
                   env=gst_env(args.work, args.plugin_dir), what=what)
        check_plugin_quiet(done.stderr, what)
        frames = {}
        for f in ("first", "live", "before"):
            with open(os.path.join(work, f + ".rgba"), "rb") as data:
                frames[f] = data.read()
        compare(frames["live"], frames["before"], 451, 300, what)
        if changes and frames["live"] == frames["first"]:
            raise Failure(f"{what}: the value set on the running element changed nothing")
        print(f"{what}: set while running = set before starting")


def reference_frames(args, source, width, height, values, amounts=None):
    """What the reference model makes of the raw RGBA frames in `source` for these values, each
    frame at its own amount where `amounts` lists them."""
    out = source + ".expected"
    settings = [f"{k}={melt_value(v)}" for k, v in values.items() if k != "amount"]
    settings.append("amounts=" + ",".join(repr(float(a)) for a in (amounts or [values.get("amount", 1.0)])))
    run([os.path.join(args.plugin_dir, "frei0r", "frei0r_reference_frames"), str(width), str(height), source, out] +
        settings, what="frei0r_reference_frames")
    return open(out, "rb").read()


def probe_env(env, args, log):
    """`env` with the probe filter's folder first in FREI0R_PATH, writing to `log`."""
    if os.path.exists(log):
        os.remove(log)
    return dict(env, FREI0R_PATH=os.path.join(args.plugin_dir, "probe") + ":" + env["FREI0R_PATH"], TAVRIN_PROBE_LOG=log)


def probed_amounts(log, frames, rate=25):
    """The amount the probe was handed before each frame, by the frame's time."""
    at = {}
    for line in open(log) if os.path.exists(log) else []:
        time, value = map(float, line.split())
        n = round(time * rate)
        if n in at and at[n] != value and not (at[n] != at[n] and value != value):
            raise Failure(f"the probe was handed {at[n]} and {value} for frame {n}")
        at[n] = value
    missing = [n for n in range(frames) if n not in at]
    if missing:
        raise Failure(f"the probe saw no frame {missing[0]} ({len(at)} frames seen, {frames} expected)")
    return [at[n] for n in range(frames)]


def amount_lines(stderr):
    return [l for l in stderr.decode(errors="replace").splitlines() if l.startswith("tavrin: amount:")]


def weight(amount):
    """The amount's weight of 4096 as the reference model takes it, for the log."""
    a = 1.0 if amount != amount else min(max(amount, 0.0), 1.0)
    return int(a * 4096 + 0.5) if a * 4096 % 1 != 0.5 else int(a * 4096) + 1


# Amounts outside 0..1 as typed on a host's command line, and the amount each is to be taken as.
OUT_OF_RANGE = [("1.5", 1.0), ("-1", 0.0), ("nan", 1.0)]


def check_amount(args):
    width, height = 451, 300
    picture, clip = rgba_sample(args.work)
    source = os.path.join(args.work, "sample.rgba")
    open(source, "wb").write(rgba_of(picture, args.work, "sample"))
    preset = {"preset": "4"}
    full = reference_frames(args, source, width, height, preset)
    measured = []

    # FFmpeg: the eighth field, with every earlier one spelled; on a width whose rows it does not pad.
    env = host_env(args.work, args.plugin_dir)
    crop, crop_width = os.path.join(args.work, "crop.png"), 448
    run(["ffmpeg"] + QUIET + ["-i", SAMPLE, "-vf", f"crop={crop_width}:{height}:0:0,{ALPHA_RAMP}", "-pix_fmt", "rgba", crop])
    crop_source = os.path.join(args.work, "crop.rgba")
    open(crop_source, "wb").write(rgba_of(crop, args.work, "crop"))
    crop_full = reference_frames(args, crop_source, crop_width, height, preset)
    for amount in (0.5, 0.25, 4095 / 4096):
        values = dict(preset, amount=amount)
        out = ffmpeg_frei0r(crop, os.path.join(args.work, f"ffmpeg-{amount}.rgba"), values, args.work, args.plugin_dir)
        compare(out, reference_frames(args, crop_source, crop_width, height, values), crop_width, height,
                f"ffmpeg, amount {amount}")
        print(f"frei0r_hosts: ffmpeg filter_params={ffmpeg_params(values)} = the reference at amount {amount}")
    for typed, taken in OUT_OF_RANGE:
        params = ffmpeg_params(preset) + f"||{typed}"
        log = os.path.join(args.work, "probe.log")
        run(["ffmpeg"] + QUIET + ["-i", crop, "-vf", f"frei0r=filter_name=tavrin_probe:filter_params={typed}", "-f",
                                  "null", "-"], env=probe_env(env, args, log), what="ffmpeg with the probe")
        handed = probed_amounts(log, 1)[0]
        out = os.path.join(args.work, f"ffmpeg-{typed}.rgba")
        done = run(["ffmpeg"] + QUIET + ["-i", crop, "-vf", f"frei0r=filter_name=tavrin:filter_params={params}", "-f",
                                         "rawvideo", "-pix_fmt", "rgba", out], env=env, what="ffmpeg")
        lines = amount_lines(done.stderr)
        compare(open(out, "rb").read(), crop_full if taken == 1 else open(crop_source, "rb").read(), crop_width, height,
                f"ffmpeg, amount {typed}")
        if len(lines) != 1:
            raise Failure(f"ffmpeg, amount {typed}: {len(lines)} lines about the amount, one expected")
        measured.append(f"ffmpeg {typed}: hands over {handed}; {lines[0]}")

    # gst-launch-1.0: the wrapper's property, 0..1.
    genv = gst_env(args.work, args.plugin_dir)
    for typed in ["0.5"] + [t for t, _ in OUT_OF_RANGE]:
        out = os.path.join(args.work, f"gst-{typed}.rgba")
        pipeline = ["filesrc", f'location="{picture}"', "!", "pngdec", "!", "videoconvert", "!", "video/x-raw,format=RGBA",
                    "!", "frei0r-filter-tavrin", 'preset="4"', f"amount={typed}", "!", "filesink", f'location="{out}"']
        done = run(["gst-launch-1.0", "-q"] + pipeline, env=genv)
        check_plugin_quiet(done.stderr, "gst-launch-1.0")
        expected = reference_frames(args, source, width, height, dict(preset, amount=0.5)) if typed == "0.5" else full
        compare(open(out, "rb").read(), expected, width, height, f"gst-launch-1.0, amount={typed}")
        if typed != "0.5":
            warning = [l for l in done.stderr.decode(errors="replace").splitlines() if "out of range" in l]
            if not warning:
                raise Failure(f"gst-launch-1.0 amount={typed}: no warning from GStreamer, and the default used")
            measured.append(f"gst-launch-1.0 {typed}: refused before the plug-in, which keeps its default 1: "
                            f"{warning[0].split(': ', 1)[-1].strip()}")
        else:
            print("frei0r_hosts: gst-launch-1.0 frei0r-filter-tavrin amount=0.5 = the reference at amount 0.5")

    # melt: a value, what it makes of text that is no number, and keyframes frame by frame.
    for typed, taken in [("0.5", 0.5)] + OUT_OF_RANGE + [("abc", 0.0), ("50%", 0.5)]:
        log = os.path.join(args.work, "probe.log")
        melt_render([clip, "-filter", "frei0r.tavrin_probe", f"amount={typed}"], f"{log}.rgba", probe_env(env, args, log),
                    "melt with the probe", fresh=[log])
        handed = probed_amounts(log, 1)[0]
        reports = []
        out = melt_frei0r(clip, os.path.join(args.work, f"melt-{typed}.rgba"), width, height, dict(preset, amount=typed),
                          args.work, args.plugin_dir, reports=reports)
        compare(out, reference_frames(args, source, width, height, preset, [taken]), width, height,
                f"melt, amount={typed}")
        out_of_range = not 0 <= handed <= 1
        if len(reports) != out_of_range:
            raise Failure(f"melt amount={typed}: {len(reports)} lines about it, {int(out_of_range)} expected: {reports}")
        measured.append(f"melt {typed}: hands over {handed}" + (f"; {reports[0]}" if reports else ""))

    frames = 31
    pan = os.path.join(args.work, "pan.mkv")
    run(["ffmpeg"] + QUIET + ["-loop", "1", "-framerate", "25", "-i", SAMPLE, "-frames:v", str(frames), "-vf",
                              f"crop=160:120:x='(iw-ow)*n/{frames - 1}':y='(ih-oh)*n/{frames - 1}',format=rgb24",
                              "-c:v", "ffv1", pan])
    pan_source = os.path.join(args.work, "pan.rgba")
    open(pan_source, "wb").write(rgba_of(pan, args.work, "pan"))
    for keyframes in ("0=0;12=1;24=0", "0~=0;10~=1;20~=1;30~=0"):
        log = os.path.join(args.work, "probe.log")
        melt_render([pan, "-filter", "frei0r.tavrin_probe", f"amount={keyframes}"], f"{log}.rgba", probe_env(env, args, log),
                    "melt with the probe", fresh=[log])
        amounts = probed_amounts(log, frames)
        reports = []
        out = melt_frei0r(pan, os.path.join(args.work, "melt-keyframes.rgba"), 160, 120, dict(preset, amount=keyframes),
                          args.work, args.plugin_dir, reports=reports)
        compare(out, reference_frames(args, pan_source, 160, 120, preset, amounts), 160, 120, f"melt, amount={keyframes}")
        beyond = sorted({a for a in amounts if not 0 <= a <= 1})
        if len(reports) != len(beyond):
            raise Failure(f"melt amount={keyframes}: {len(reports)} lines about it, one for each of {beyond} expected")
        print(f"frei0r_hosts: melt amount={keyframes}, {frames} frames = the reference at the amounts melt handed over "
              f"(weights {' '.join(str(weight(a)) for a in amounts)})" + (f"; {len(beyond)} clamped, one line each" if beyond else ""))
    for line in measured:
        print(f"frei0r_hosts: handed over: {line}")


def check_refused(args):
    width, height = 451, 300
    picture, clip = rgba_sample(args.work)
    source = os.path.join(args.work, "sample.rgba")
    open(source, "wb").write(rgba_of(picture, args.work, "sample"))
    profile = melt_profile(width, height, args.work)
    # (the values saved, the values they render as, the lines expected)
    cases = [({"kernel": "1 2 3", "divisor": "0"}, {}, 2),
             ({"kernel": BLUR, "divisor": "0"}, {"kernel": BLUR}, 1),
             ({"preset": "14", "kernel": BLUR, "amount": 0.5}, {"kernel": BLUR, "amount": 0.5}, 1)]
    for n, (saved, renders, expected_lines) in enumerate(cases):
        name = ", ".join(f"{k}={melt_value(v)}" for k, v in saved.items())
        project = os.path.join(args.work, f"project-{n}.mlt")
        run_melt(["-profile", profile, clip, "-filter", "frei0r.tavrin"] + melt_properties(saved) +
                 ["-consumer", f"xml:{project}", f"root={args.work}"], args.work, args.plugin_dir, reports=[])
        kept = saved_filter_properties(project, "frei0r.tavrin", args.work)
        if any(kept.get(k) != melt_value(v) for k, v in saved.items()):
            raise Failure(f"{project}: saved as {kept}, {saved} set")
        reports = []
        out = os.path.join(args.work, f"project-{n}.rgba")
        run_melt([project], args.work, args.plugin_dir, reports=reports, out=out)
        compare(open(out, "rb").read(), reference_frames(args, source, width, height, renders), width, height,
                f"the saved project with {name}")
        if len(reports) != expected_lines:
            raise Failure(f"the saved project with {name}: {len(reports)} lines, {expected_lines} expected: {reports}")
        print(f"frei0r_hosts: saved project with {name}: renders as "
              f"{', '.join(f'{k}={melt_value(v)}' for k, v in renders.items()) or 'the defaults'}, {len(reports)} line(s)")


def run_check(program, check, args, needed):
    """Runs `check` in an emptied args.work once the built files it takes are there; a missing file
    or a failure ends the program with one line naming it."""
    for f in needed:
        if not os.path.exists(f):
            sys.exit(f"{program}: {f} is missing (make build frei0r)")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    try:
        check(args)
    except Failure as e:
        sys.exit(f"{program}: FAILED: {e}")


CHECKS = {"ffmpeg-host": check_ffmpeg_host, "melt-host": check_melt_host, "melt-ffmpeg": check_melt_ffmpeg,
          "melt-project": check_melt_project, "gst-launch": check_gst_launch, "ges": check_ges,
          "gst-live": check_gst_live, "amount": check_amount, "refused": check_refused}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("check", choices=sorted(CHECKS))
    ap.add_argument("--plugin-dir", required=True, help="the directory of the built tavrin.so")
    ap.add_argument("--win32", required=True, help="the win32 build tree (tavrin.auf, host/tavrin-host.exe)")
    ap.add_argument("--work", required=True, help="a scratch directory, emptied first")
    args = ap.parse_args()
    args.plugin_dir, args.win32, args.work = map(os.path.abspath, (args.plugin_dir, args.win32, args.work))
    run_check("frei0r_hosts", CHECKS[args.check], args,
              [os.path.join(args.plugin_dir, "tavrin.so"), os.path.join(args.win32, "tavrin.auf"),
               os.path.join(args.win32, "host", "tavrin-host.exe")])


if __name__ == "__main__":
    main()
