#!/usr/bin/env python3
"""Writes the OBS module's locale files from the description (pipeline/description.json): the
presets' words and names, the coefficients' and the divisor's labels, the checks' words and labels.
The words the description does not hold (the filters' names, the divisor's automatic value, the
amount, no preset) live here.
Usage: boundaries/obs/locale.py DESCRIPTION OUT_DIR   (writes OUT_DIR/en-US.ini, OUT_DIR/ja-JP.ini)"""
import json
import os
import sys

# Each language: its file, and the words that are not the description's.
LANGUAGES = {
    "en-US": {"Tavrin": "Tavrin", "TavrinEffect": "Tavrin (GPU)", "preset.none": "None", "preset": "Preset",
              "divisor": "Divisor (0: automatic)", "amount": "Amount"},
    "ja-JP": {"Tavrin": "Tavrin", "TavrinEffect": "Tavrin（GPU）", "preset.none": "なし", "amount": "適用量"},
}
# Where a key's words come from in a language: a check's English words or its label.
CHECK_WORDS = {"en-US": "words", "ja-JP": "label"}


def entries(description, language):
    own = LANGUAGES[language]
    out = dict(own)
    tracks = description["tracks"]
    for track in tracks:
        if track["parameter"] == "kernel":
            out["kernel" + track["label"]] = track["label"]
    if language == "ja-JP":
        by_param = {t["parameter"]: t["label"] for t in tracks if t["parameter"] != "kernel"}
        check = {c["parameter"]: c["label"] for c in description["checks"]}
        out["preset"] = by_param["preset"]
        out["divisor"] = f"{by_param['divisor']}（0: {check['divisor']}）"
    for check in description["checks"]:
        if check["parameter"] in ("y", "chroma", "vector"):
            words = check[CHECK_WORDS[language]]
            out[check["parameter"]] = words[0].upper() + words[1:]
    for n, preset in enumerate(description["presets"]):
        out[f"preset.{n}"] = f"{n}: " + (preset["words"] if language == "en-US" else preset["name"])
    return out


def main():
    description_path, out_dir = sys.argv[1:3]
    with open(description_path, encoding="utf-8") as f:
        description = json.load(f)
    os.makedirs(out_dir, exist_ok=True)
    for language in LANGUAGES:
        lines = [f'{key}="{value}"' for key, value in entries(description, language).items()]
        if any('"' in value or "\n" in value for value in entries(description, language).values()):
            sys.exit(f"locale.py: a {language} entry holds a quote or a line break")
        with open(os.path.join(out_dir, language + ".ini"), "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
