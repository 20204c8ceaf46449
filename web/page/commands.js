// The command texts for the current settings, one per host. Only formatting: the values, and
// which of them a host must be told, come from the module's state.
(function (root) {
  "use strict";

  // A word for a POSIX shell: as it is when plain, else in single quotes.
  const shell = (word) => (/^[A-Za-z0-9_./:=,+-]+$/.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`);

  const FFMPEG_ORDER = ["preset", "kernel", "divisor", "y", "chroma", "vector"];
  const SWITCHES = ["y", "chroma", "vector"];
  const on = (text) => text === "1";

  // The named parameters a host must be told, in the table's order.
  const named = (state) => FFMPEG_ORDER.filter((name) => state.matters[name]);

  function ffmpeg(state, width, input, output) {
    // Positional: every cell up to the last one that matters.
    const last = FFMPEG_ORDER.reduce((at, name, i) => (state.matters[name] ? i : at), -1);
    const cells = FFMPEG_ORDER.slice(0, last + 1).map((name) =>
      SWITCHES.includes(name) ? (on(state.params[name]) ? "y" : "n") : state.params[name]);
    let chain = `frei0r=filter_name=tavrin:filter_params=${cells.join("|")}`;
    // FFmpeg pads the rows of a width that is not a multiple of 16: pad, filter, crop back.
    if (width % 16 !== 0) chain = `pad=ceil(iw/16)*16:ih,${chain},crop=${width}:ih:0:0`;
    return `ffmpeg -i ${shell(input)} -vf "${chain}" ${shell(output)}`;
  }

  function melt(state, input, output) {
    const props = named(state).map((name) => shell(`${name}=${state.params[name]}`));
    return ["melt", shell(`avformat:${input}`), "out=0", "-filter", "frei0r.tavrin", ...props, "-consumer",
            shell(`avformat:${output}`), "vcodec=png"].join(" ");
  }

  function gstreamer(state, input, output) {
    const props = named(state).map((name) => {
      const v = state.params[name];
      return shell(`${name}=${SWITCHES.includes(name) ? (on(v) ? "true" : "false") : v}`);
    });
    return ["gst-launch-1.0", "filesrc", shell(`location=${input}`), "!", "decodebin", "!", "videoconvert", "!",
            "frei0r-filter-tavrin", ...props, "!", "videoconvert", "!", "pngenc", "!", "filesink", shell(`location=${output}`)].join(" ");
  }

  function editor(state, controls) {
    const tracks = controls.tracks.map((t, i) => `${t.label}=${state.tracks[i]}`).join("  ");
    const checks = controls.checks.map((c, i) => `${c.label}=${state.checks[i] ? "on" : "off"}`).join("  ");
    return `tracks: ${tracks}\nchecks: ${checks}`;
  }

  function host(state, input, output) {
    const p = state.params, m = state.matters;
    const words = ["tavrin-host", "apply", "tavrin.auf", shell(input), shell(output)];
    if (m.preset) words.push("--preset", p.preset);
    if (m.kernel) words.push("--kernel", p.kernel.split(" ").join(","));
    if (m.divisor) words.push("--divisor", p.divisor);
    for (const [name, option] of [["y", "y"], ["chroma", "cbcr"], ["vector", "sse2"]])
      if (m[name]) words.push(on(p[name]) ? `--${option}` : `--no-${option}`);
    return words.join(" ");
  }

  // The page's query: the frei0r names and values a host must be told.
  function query(state) {
    const q = new URLSearchParams();
    for (const name of named(state)) q.set(name, state.params[name]);
    return q.toString();
  }

  const api = { ffmpeg, melt, gstreamer, editor, host, query };
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.TavrinCommands = api;
})(this);
