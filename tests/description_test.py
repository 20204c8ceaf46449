#!/usr/bin/env python3
"""The description (pipeline/description.json) and everything that shows it outside the C++ code.

  current    pipeline/description.json is what tools/describe writes, and every file editors/generate
             writes is as it writes it (each regenerated into WORK and compared); the labels and
             preset names the editor's plug-in holds, code page 932 bytes, decode to the
             description's Japanese words
  consumers  Kdenlive's XML, Shotcut's tables.js, the playground (its description.js, and what its
             page shows in chromium, from the build in WEB_DIR), and the documents' tables and lists
             hold the description's names, order, ranges, defaults and preset words; no page counts
             the presets in words of its own
Usage: tests/description_test.py current DESCRIBE WORK
       tests/description_test.py consumers WEB_DIR WORK"""
import json
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DESCRIPTION = os.path.join(ROOT, "pipeline", "description.json")
GENERATE = os.path.join(ROOT, "editors", "generate")
MINUS = "\u2212"  # the documents' minus sign
KDENLIVE_LABEL_WIDTH = 45


class Failure(Exception):
    pass


def run(cmd, **kw):
    done = subprocess.run(cmd, capture_output=True, **kw)
    if done.returncode != 0:
        raise Failure(f"{' '.join(cmd)}: status {done.returncode}: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def read(rel):
    return open(os.path.join(ROOT, rel), encoding="utf-8").read()


def names(d):
    return [p["name"] for p in d["parameters"]]


def span(p, sep="..", minus="-"):
    return f"{p['min']}{sep}{p['max']}".replace("-", minus)


def kernel_rows(kernel, minus="-"):
    return " / ".join(" ".join(str(v) for v in kernel[r:r + 3]) for r in (0, 3, 6)).replace("-", minus)


# --- current ----------------------------------------------------------------------------------------

def check_current(describe, work):
    if run([describe]) != open(DESCRIPTION, "rb").read():
        raise Failure("pipeline/description.json is not what tools/describe writes: run make description")
    print("description: pipeline/description.json is what tools/describe writes")

    generated = os.path.join(work, "generated")
    run([sys.executable, GENERATE, generated])
    written = sorted(os.path.relpath(os.path.join(top, f), generated) for top, _, fs in os.walk(generated) for f in fs)
    stale = [rel for rel in written if open(os.path.join(generated, rel), "rb").read() != open(os.path.join(ROOT, rel), "rb").read()]
    if stale:
        raise Failure(f"not what editors/generate writes from the description: {', '.join(stale)}: run make description")
    print(f"description: editors/generate writes {len(written)} files as they are: {' '.join(written)}")

    d, dll = json.load(open(DESCRIPTION, encoding="utf-8")), json.loads(run([describe, "--dll-labels"]))
    for kind, key in (("tracks", "label"), ("checks", "label"), ("presets", "name")):
        shown = [bytes.fromhex(h).decode("cp932") for h in dll[kind]]
        if shown != [e[key] for e in d[kind]]:
            raise Failure(f"the editor's plug-in's {kind} read {shown}, the description's {[e[key] for e in d[kind]]}")
    print("description: the plug-in's code page 932 labels and preset names are the description's words")


# --- consumers --------------------------------------------------------------------------------------

def js_globals(path):
    """The top-level variables a script leaves (tables.js, description.js), run by Node."""
    program = ("const fs = require('fs'), vm = require('vm'), context = {};"
               "vm.runInNewContext(fs.readFileSync(process.argv[1], 'utf8').replace(/^\\.pragma library$/m, ''), context);"
               "console.log(JSON.stringify(context));")
    return json.loads(run(["node", "-e", program, path]))


def check_kdenlive(d, expect):
    effect = ET.parse(os.path.join(ROOT, "editors", "kdenlive", "frei0r_tavrin.xml")).getroot()
    params = effect.findall("parameter")
    expect([x.get("name") for x in params] == names(d), f"Kdenlive's parameters are {[x.get('name') for x in params]}")
    for p, x in zip(d["parameters"], params):
        name, label, comment = p["name"], x.findtext("name") or "", x.findtext("comment") or ""
        what = f"Kdenlive's {name}"
        if p["type"] == "bool":
            expect(x.get("type") == "bool" and x.get("default") == str(int(p["default"])), f"{what}: {x.attrib}")
        elif p["type"] == "double":
            factor = float(x.get("factor"))
            expect(x.get("type") == "animated" and float(x.get("default")) == p["default"] and
                   [float(x.get("min")) / factor, float(x.get("max")) / factor] == [p["min"], p["max"]], f"{what}: {x.attrib}")
        elif name == "preset":
            entries = (x.findtext("paramlistdisplay") or "").split(",")[1:]
            expect(x.get("paramlist") == ";".join([""] + [str(n) for n in range(p["min"], p["max"] + 1)]) and
                   entries == [f"{n} {e['name']} ({e['words']})" for n, e in enumerate(d["presets"])],
                   f"{what}: values {x.get('paramlist')!r}, entries {entries}")
        else:
            expect(x.get("type") == "keywords" and x.get("default") == p["default"] and span(p) in comment,
                   f"{what}: {x.attrib}, comment {comment!r} without {span(p)}")
            # Every keyword is a whole value the plug-in takes, shown by words of its own: an empty
            # list is Kdenlive's bare "<select a keyword>" beside the field.
            values, words = (x.get("paramlist") or "").split(";"), (x.findtext("paramlistdisplay") or "").split(",")
            expect(values != [""] and len(values) == len(words) and all(words), f"{what}: keywords {values} shown as {words}")
            if name == "kernel":
                kernels = [[int(v) for v in k.split(",")] for k in values]
                expect(kernels == [[int(v) for v in p["default"].split()]] + [e["kernel"] for e in d["presets"]],
                       f"{what}: its keywords are {values}, not the identity and the presets' kernels")
        tracks = [d["tracks"][t]["label"] for t in p["tracks"]]
        shown = [f"{tracks[0]}–{tracks[-1]}"] if len(tracks) > 1 else tracks or \
                ([d["checks"][p["check"]]["label"]] if p["type"] == "bool" and p["check"] is not None else [name])
        expect(" ".join(shown) in label, f"{what}: its label {label!r} does not hold {' '.join(shown)!r}")
        # Kdenlive's Editing layout gives the effect stack about 45 characters of label.
        expect(len(label) <= KDENLIVE_LABEL_WIDTH, f"{what}: its label {label!r} is longer than {KDENLIVE_LABEL_WIDTH}")


def check_shotcut(d, expect):
    t = js_globals(os.path.join(ROOT, "editors", "shotcut", "tavrin", "tables.js"))
    kernel, divisor = (next(p for p in d["parameters"] if p["name"] == n) for n in ("kernel", "divisor"))
    defaults = {p["name"]: int(p["default"]) if p["type"] == "bool" else p["default"] for p in d["parameters"]}
    for key, expected in (("parameterNames", names(d)), ("defaults", defaults),
                          ("presetRows", [e["kernel"] + [e["divisor"]] for e in d["presets"]]),
                          ("presetEntries", ["none"] + [f"{n} {e['name']} ({e['words']})" for n, e in enumerate(d["presets"])]),
                          ("coefficientLabels", [d["tracks"][i]["label"] for i in kernel["tracks"]]),
                          ("coefficientRange", [kernel["min"], kernel["max"]]),
                          ("divisorRange", [divisor["min"], divisor["max"]])):
        expect(t.get(key) == expected, f"Shotcut's tables.js: {key} is {t.get(key)}, not {expected}")
    switches = {s["name"]: s["label"] for s in t.get("switches", [])}
    bools = [p for p in d["parameters"] if p["type"] == "bool"]
    expect(list(switches) == [p["name"] for p in bools], f"Shotcut's switches are {list(switches)}")
    for p in bools:
        if p["check"] is not None:
            expect(d["checks"][p["check"]]["label"] in switches.get(p["name"], ""), f"Shotcut's label of {p['name']}")


def check_page(d, web, expect):
    expect(js_globals(os.path.join(ROOT, "boundaries", "web", "page", "description.js")).get("TavrinDescription") == d,
           "boundaries/web/page/description.js does not hold the description")
    # Some parameters away from their defaults, in an order of their own: the page's melt command
    # names them in the description's order. (The page keeps no workers: it filters on its own threads.)
    query = {"amount": "0.5", "vector": "0", "chroma": "0", "divisor": "3", "kernel": "1 2 1 2 4 2 1 2 1"}
    shown = json.loads(run(["node", os.path.join(ROOT, "tests", "web", "page_shown.mjs"), web,
                            "&".join(f"{k}={v.replace(' ', '+')}" for k, v in query.items())]))
    presets = [f"{n}: {e['name']} ({e['words']})" for n, e in enumerate(d["presets"])]
    expect(shown["presets"][1:] == presets, f"the page's preset list: {shown['presets'][1:]}")
    by_name = {p["name"]: p for p in d["parameters"]}
    kernel, divisor = by_name["kernel"], by_name["divisor"]
    expect(shown["kernel"] == [[d["tracks"][i]["min"], d["tracks"][i]["max"]] for i in kernel["tracks"]] and
           shown["kernelRange"] == span(kernel, minus=MINUS), f"the page's kernel: {shown['kernel']}, {shown['kernelRange']}")
    expect(shown["divisor"] == [divisor["min"], divisor["max"]] and shown["divisorRange"] == span(divisor, minus=MINUS) and
           shown["divisorLabel"] == d["tracks"][divisor["tracks"][0]]["label"], f"the page's divisor: {shown}")
    expect(shown["checks"] == {str(i): c["label"] for i, c in enumerate(d["checks"]) if c["parameter"] != "preset"},
           f"the page's check boxes: {shown['checks']}")
    said = re.findall(r"(?:^| )'?(\w+)=", shown["melt"].split("frei0r.tavrin", 1)[1].split("-consumer")[0])
    expect(said == [n for n in names(d) if n in query], f"the page's melt command names {said}")


def table(text, header):
    """The cells of the rows of the table whose header row starts with HEADER."""
    lines = text.split("\n")
    at = next((i for i, l in enumerate(lines) if l.startswith(header)), None)
    if at is None:
        return None
    rows = []
    for line in lines[at + 2:]:
        if not line.startswith("|"):
            break
        rows.append([c.strip() for c in line.strip().strip("|").split("|")])
    return rows


def check_parameter_tables(d, expect):
    for rel in ("docs/frei0r.md", "docs/ja/frei0r.md"):
        text = read(rel)
        rows = table(text, "| # | 名前 |" if "/ja/" in rel else "| # | name |") or []
        expect([(r[0], r[1]) for r in rows] == [(str(n), f"`{name}`") for n, name in enumerate(names(d))],
               f"{rel}: the parameters' table names {[r[1] for r in rows]}")
        for p, r in zip(d["parameters"], rows):
            if p["type"] != "bool":
                expect(span(p, minus=MINUS) in r[4].replace("`", ""), f"{rel}: {p['name']}'s values {r[4]!r} without its range")
        # gst-inspect-1.0's listing quotes each form.
        listed = dict(re.findall(r"^  (\w+) +: (.*)$", text, re.M))
        for p in d["parameters"]:
            expect(listed.get(p["name"]) == p["form"], f"{rel}: gst-inspect-1.0 shows {p['name']} as {listed.get(p['name'])!r}")
    for rel, heading, japanese in (("docs/readme-windows-x64.txt", "* The parameters", False),
                                   ("docs/readme-windows-x64.txt", "■ パラメータ", True)):
        section = read(rel).split(heading + "\n\n", 1)[1].split("\n\n", 1)[0].split("\n")
        listed = [re.match(r"^  (\w+) +(.*)$", line).groups() for line in section]
        expect([n for n, _ in listed] == names(d), f"{rel}, {heading}: lists {[n for n, _ in listed]}")
        for p, (_, text) in zip(d["parameters"], listed):
            expect(text == p["form_ja" if japanese else "form"], f"{rel}, {heading}: {p['name']} is {text!r}")


def check_control_tables(d, expect):
    for rel, sep, on, japanese in (("docs/editor-dll.md", "..", ("on", "off"), False),
                                   ("docs/ja/editor-dll.md", "〜", ("オン", "オフ"), True)):
        text = read(rel)
        tracks = table(text, "| トラック |" if japanese else "| track |") or []
        covered = []
        for r in tracks:
            first, _, last = r[0].replace("〜", "–").partition("–")
            indices = list(range(int(first), int(last or first) + 1))
            covered += indices
            for i in indices:
                t = d["tracks"][i]
                expect(t["label"] in r[1] and r[3] == span(t, sep, MINUS), f"{rel}: track {i} is {r}")
            expect(r[2].startswith(str(d["tracks"][indices[0]]["default"])), f"{rel}: track {r[0]}'s default {r[2]!r}")
        expect(covered == list(range(len(d["tracks"]))), f"{rel}: the tracks' table covers {covered}")
        checks = table(text, "| チェック |" if japanese else "| check |") or []
        expect([(r[0], r[1], r[2]) for r in checks] ==
               [(str(i), c["label"] if japanese else f"{c['label']} ({c['words']})", on[0] if c["default"] else on[1])
                for i, c in enumerate(d["checks"])], f"{rel}: the checks' table is {checks}")
        presets = table(text, "| 番号 | 名前 |" if japanese else "| # | name |") or []
        expect([r[:4] for r in presets] ==
               [[str(n), e["name"] if japanese else f"{e['name']} ({e['words']})", kernel_rows(e["kernel"], MINUS), str(e["divisor"])]
                for n, e in enumerate(d["presets"])], f"{rel}: the presets' table is {[r[:4] for r in presets]}")
    # The editor's readme: each half's presets (the Japanese half with their names), and the ranges
    # of the tracks.
    text = read("docs/readme.txt")
    for heading, end, named in (("■ プリセット", "■", True), ("* The presets", "*", False)):
        section = text.split(heading, 1)[1].split("\n" + end, 1)[0]
        listed = re.findall(r"^ +(\d+) (.+?) +(-?\d+ -?\d+ -?\d+ / -?\d+ -?\d+ -?\d+ / -?\d+ -?\d+ -?\d+) +(\d+)(?: .*)?$",
                            section, re.M)
        expect([(n, name if named else "", rows, divisor) for n, name, rows, divisor in listed] ==
               [(str(n), e["name"] if named else "", kernel_rows(e["kernel"]), str(e["divisor"])) for n, e in enumerate(d["presets"])],
               f"docs/readme.txt, {heading}: lists {listed}")
    for p in d["parameters"]:
        if len(p["tracks"]) == 1:  # the divisor's and the preset's lines, one in each half
            label = d["tracks"][p["tracks"][0]]["label"]
            said = re.findall(rf"^  {re.escape(label)}\b.*?(-?\d+)\.\.(-?\d+)", text, re.M)
            expect(said == [(str(p["min"]), str(p["max"]))] * 2, f"docs/readme.txt: the ranges of {label} are {said}")
        elif p["tracks"]:  # the coefficients' range, in each half
            expect(text.count(f"({span(p)}") == 2, f"docs/readme.txt: the coefficients' range is not ({span(p)} in both halves")

NUMBER_WORDS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
                "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"]


def check_no_counts(d, expect):
    """The pages say "the presets" and "the parameters", not how many: a count of their own would go stale."""
    n, m = len(d["presets"]), len(d["parameters"])
    word = lambda k: NUMBER_WORDS[k] if k < len(NUMBER_WORDS) else k
    counted = [rf"\b(?:{n}|{word(n)})(?: built-in)? presets\b",
               rf"{n} ?(?:種類の|個の|の) ?プリセット", rf"presets 0 to {n - 1}\b", rf"プリセット 0〜{n - 1}",
               rf"\b(?:{m}|{word(m)})\s+(?:parameters|properties)\b", rf"{m} ?(?:つの|個の) ?(?:パラメータ|プロパティ)",
               rf"パラメータを {m} 個"]
    pages = ["README.md", "README.ja.md", "packaging/debian/control"] + sorted(
        os.path.relpath(os.path.join(top, f), ROOT) for top, _, fs in os.walk(os.path.join(ROOT, "docs"))
        for f in fs if f.endswith((".md", ".txt")))
    for rel in pages:
        for pattern in counted:
            m = re.search(pattern, read(rel), re.I)
            expect(not m, f"{rel} counts the presets or the parameters: {m.group(0) if m else ''}")


def check_consumers(web, work):
    d = json.load(open(DESCRIPTION, encoding="utf-8"))
    errors = []

    def expect(ok, what):
        if not ok:
            errors.append(what)

    for check, what in ((check_kdenlive, "Kdenlive's XML"), (check_shotcut, "Shotcut's tables.js"),
                        (lambda d, e: check_page(d, web, e), "the playground's description.js and page"),
                        (check_parameter_tables, "the documents' parameters"),
                        (check_control_tables, "the documents' controls and presets"),
                        (check_no_counts, "the documents' words on the presets and the parameters")):
        before = len(errors)
        check(d, expect)
        if len(errors) == before:
            print(f"description: {what}: as the description")
    if errors:
        raise Failure("\n".join(errors))


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("current", "consumers"):
        sys.exit(__doc__.split("Usage: ")[1])
    work = os.path.abspath(sys.argv[3])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        (check_current if sys.argv[1] == "current" else check_consumers)(os.path.abspath(sys.argv[2]), work)
    except Failure as e:
        sys.exit(f"description: FAILED:\n{e}")


if __name__ == "__main__":
    main()
