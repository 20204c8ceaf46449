// The command texts for the current settings, one per host, with where each one expects its files
// and, for a picture that a host reads otherwise than the page, a note saying how its pixels
// differ. Only formatting: the values, and which of them a host must be told, come from the
// module's state.
(function (root) {
  "use strict";

  // A word for a POSIX shell: as it is when plain, else in single quotes.
  const shell = (word) => (/^[A-Za-z0-9_./:=,+-]+$/.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`);

  // The parameters in their positions, and the switches among them: the description's.
  const { parameters } = typeof module === "object" && module.exports ? require("./description.js") : root.TavrinDescription;
  const FFMPEG_ORDER = parameters.map((p) => p.name);
  const SWITCHES = parameters.filter((p) => p.type === "bool").map((p) => p.name);
  const on = (text) => text === "1";

  // The named parameters a host must be told, in the table's order.
  const named = (state) => FFMPEG_ORDER.filter((name) => state.matters[name]);

  // What the commands need to know of a picture, from its first bytes: its kind, and for a PNG
  // whether its samples have 16 bits.
  function pictureKind(bytes) {
    const b = new Uint8Array(bytes.slice ? bytes.slice(0, 32) : bytes);
    if (b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47) return { kind: "png", bits16: b[24] === 16 };
    if (b[0] === 0xff && b[1] === 0xd8) return { kind: "jpeg", bits16: false };
    if (b[0] === 0x42 && b[1] === 0x4d) return { kind: "bmp", bits16: false };
    return { kind: "other", bits16: false };
  }

  const FREI0R_WHERE =
    "Expects tavrin.so in ~/.frei0r-1/lib/ (make install-linux puts it there; or FREI0R_PATH set to its folder) " +
    "and the picture in the current folder; writes the result there.";
  const JPEG_DECODER = (decoder) =>
    `On a JPEG it differs from the page: ${decoder} decodes JPEG with its own decoder, the page with stb's, so ` +
    "many pixels differ by a few levels before the filter. tavrin-host apply reads JPEG as the page does.";

  // A clip's encoders, by its container: the FFmpeg encoder and its options, and melt's.
  const CLIP_CODECS = {
    webm: { ffmpeg: ["-c:v", "libvpx-vp9", "-crf", "18", "-b:v", "0"], melt: ["vcodec=libvpx-vp9", "crf=18", "vb=0", "acodec=libopus"] },
    mp4: { ffmpeg: ["-c:v", "libx264", "-crf", "16"], melt: ["vcodec=libx264", "crf=16", "acodec=aac"] },
  };
  const CLIP_WHERE = FREI0R_WHERE.replace("the picture", "the clip");
  const THROUGH_RGB = (host) =>
    ({ id: "rgb", text: `${host} hands tavrin.so RGBA frames: the clip's YUV goes to RGB and back by ${host}'s own conversion, so ` +
                        "its pixels differ from the page's by a level here and there. The tavrin-host command below gives the page's pixels." });
  // The clip's frames as 8-bit 4:2:0 Y4M, its range kept (the page maps a full range clip as full).
  const y4mOf = (clip) => ["ffmpeg", "-v", "error", "-i", shell(clip.name), "-pix_fmt", clip.fullRange ? "yuvj420p" : "yuv420p",
                           "-strict", "-1", "-f", "yuv4mpegpipe", "-"].join(" ");
  // The filtered frames with the clip's sound copied, into OUTPUT by the container's encoder.
  const encodeClip = (clip, input, output) =>
    ["ffmpeg", "-y", ...input, "-map", "0:v", "-map", "1:a?", ...CLIP_CODECS[clip.container].ffmpeg, "-pix_fmt", "yuv420p", "-c:a", "copy",
     shell(output)].join(" ");

  // picture: { name, width, height, kind, bits16 }, or a clip: { name, width, height, kind: "clip",
  // container: "webm" or "mp4", fullRange }. Each command: { text, where, notes: [{ id, text }] }.
  function ffmpeg(state, picture, output) {
    // Positional: every cell up to the last one that matters, each spelled out (FFmpeg sets every
    // field it is given, and an empty kernel is refused).
    const last = FFMPEG_ORDER.reduce((at, name, i) => (state.matters[name] ? i : at), -1);
    const cells = FFMPEG_ORDER.slice(0, last + 1).map((name) =>
      SWITCHES.includes(name) ? (on(state.params[name]) ? "y" : "n") : state.params[name]);
    let chain = `frei0r=filter_name=tavrin:filter_params=${cells.join("|")}`;
    const notes = [];
    // FFmpeg pads the rows of a width that is not a multiple of 16: pad, filter, crop back.
    if (picture.width % 16 !== 0) {
      chain = `pad=ceil(iw/16)*16:ih,${chain},crop=${picture.width}:ih:0:0`;
      notes.push({ id: "pad", text: `At this width (${picture.width}, not a multiple of 16) the last column differs from the page: ` +
                                    "FFmpeg's frei0r filter takes rows of a multiple of 16 pixels, so the command pads the picture " +
                                    "and crops it back, and the last column's right-hand neighbours are the padding." });
    }
    if (picture.kind === "clip") {
      notes.push(THROUGH_RGB("FFmpeg"));
      return { text: encodeClip(picture, ["-i", shell(picture.name), "-i", shell(picture.name), "-vf", `"${chain}"`], output), where: CLIP_WHERE, notes };
    }
    if (picture.kind === "jpeg") notes.push({ id: "jpeg", text: JPEG_DECODER("FFmpeg") });
    if (picture.bits16)
      notes.push({ id: "png16", text: "On a 16-bit PNG it differs from the page: FFmpeg brings each sample to 8 bits by its own rounding, " +
                                      "the page (stb) keeps its high byte, so most pixels differ by a level before the filter. melt and " +
                                      "GStreamer below reduce it as the page does." });
    // -y: a second run overwrites its own result instead of stopping at FFmpeg's question.
    return { text: `ffmpeg -y -i ${shell(picture.name)} -vf "${chain}" ${shell(output)}`, where: FREI0R_WHERE, notes };
  }

  // melt reads every kind through gdk-pixbuf (its avformat reader gives a JPEG all white); the
  // consumer is told the picture's own size and square pixels, and keeps the alpha.
  // melt's own behaviour on the smallest pictures: it gives them all white, filter or none.
  const MELT_SMALLEST = 4;
  function melt(state, picture, output) {
    const props = named(state).map((name) => shell(`${name}=${state.params[name]}`));
    if (picture.kind === "clip") {
      // melt cannot copy the sound: it encodes it anew, to the container's usual codec.
      const text = ["melt", shell(picture.name), "-filter", "frei0r.tavrin", ...props, "-consumer", shell(`avformat:${output}`),
                    ...CLIP_CODECS[picture.container].melt, "pix_fmt=yuv420p"].join(" ");
      return { text, where: CLIP_WHERE, notes: [THROUGH_RGB("melt"), { id: "sound", text: "melt encodes the sound anew (it cannot copy it); " +
                                                                       "the FFmpeg and tavrin-host commands copy it." }] };
    }
    const notes = picture.kind === "jpeg" ? [{ id: "jpeg", text: JPEG_DECODER("gdk-pixbuf") }] : [];
    if (picture.width <= MELT_SMALLEST && picture.height <= MELT_SMALLEST)
      notes.push({ id: "tiny", text: `At ${picture.width}x${picture.height} melt gives a white picture, with the filter or without it: ` +
                                     `it does so for pictures of ${MELT_SMALLEST}x${MELT_SMALLEST} and smaller. The other commands work.` });
    const text = ["melt", shell(`pixbuf:${picture.name}`), "out=0", "-filter", "frei0r.tavrin", ...props, "-consumer",
                  shell(`avformat:${output}`), "vcodec=png", "pix_fmt=rgba", `width=${picture.width}`, `height=${picture.height}`,
                  "sample_aspect_num=1", "sample_aspect_den=1"].join(" ");
    return { text, where: FREI0R_WHERE, notes };
  }

  // gdk-pixbuf's decoder, named: decodebin finds none for BMP, and GStreamer's own PNG decoder
  // shifts the channels of a 16-bit RGB PNG.
  function gstreamer(state, picture, output) {
    const props = named(state).map((name) => {
      const v = state.params[name];
      return shell(`${name}=${SWITCHES.includes(name) ? (on(v) ? "true" : "false") : v}`);
    });
    if (picture.kind === "clip") {
      const encode = picture.container === "mp4" ? ["x264enc", "!", "mp4mux"] : ["vp9enc", "!", "webmmux"];
      const text = ["gst-launch-1.0", "filesrc", shell(`location=${picture.name}`), "!", "decodebin", "!", "videoconvert", "!",
                    "frei0r-filter-tavrin", ...props, "!", "videoconvert", "!", "video/x-raw,format=I420", "!", ...encode, "!", "filesink",
                    shell(`location=${output}`)].join(" ");
      return { text, where: CLIP_WHERE, notes: [THROUGH_RGB("GStreamer"), { id: "sound", text: "This pipeline writes the video alone." }] };
    }
    const text = ["gst-launch-1.0", "filesrc", shell(`location=${picture.name}`), "!", "gdkpixbufdec", "!", "videoconvert", "!",
                  "frei0r-filter-tavrin", ...props, "!", "videoconvert", "!", "pngenc", "!", "filesink", shell(`location=${output}`)].join(" ");
    return { text, where: FREI0R_WHERE, notes: picture.kind === "jpeg" ? [{ id: "jpeg", text: JPEG_DECODER("gdk-pixbuf") }] : [] };
  }

  // The editor's plug-in keeps the editor's controls, which have no amount.
  const noAmount = (state, what) =>
    state.matters.amount ? [{ id: "amount", text: `${what} no amount: it gives the filter at 100%, not at ${percent(state)}.` }] : [];
  const percent = (state) => `${Number((Number(state.params.amount) * 100).toFixed(2))}%`;

  function editor(state, controls) {
    const tracks = controls.tracks.map((t, i) => `${t.label}=${state.tracks[i]}`).join("  ");
    const checks = controls.checks.map((c, i) => `${c.label}=${state.checks[i] ? "on" : "off"}`).join("  ");
    return { text: `tracks: ${tracks}\nchecks: ${checks}`, where: "", notes: noAmount(state, "The editor's plug-in has") };
  }

  // Under Wine the host's settings window needs a display: xvfb-run lends one where there is none.
  const HOST = ["xvfb-run", "-a", "wine", "tavrin-host.exe", "apply", "tavrin.auf"];
  function host(state, picture, output) {
    const p = state.params, m = state.matters;
    const clip = picture.kind === "clip";
    const words = [...HOST, ...(clip ? ["-", "-"] : [shell(picture.name), shell(output)])];
    if (m.preset) words.push("--preset", p.preset);
    if (m.kernel) words.push("--kernel", p.kernel.split(" ").join(","));
    if (m.divisor) words.push("--divisor", p.divisor);
    for (const [name, option] of [["y", "y"], ["chroma", "cbcr"], ["vector", "sse2"]])
      if (m[name]) words.push(on(p[name]) ? `--${option}` : `--no-${option}`);
    const text = clip ? [y4mOf(picture), words.join(" "), encodeClip(picture, ["-i", "-", "-i", shell(picture.name)], output)].join(" | ")
                      : words.join(" ");
    const what = clip ? "the clip" : "the picture";
    return { text,
             where: `Expects to run on Linux with Wine and xvfb-run (Debian's xvfb), in the folder of the win32 zip (tavrin-host.exe and ` +
                    `tavrin.auf), with ${what} copied there; on Windows, leave out xvfb-run -a wine.` +
                    (clip ? " It filters the frames as the page does: the same pixels, up to the encoder's loss." : ""),
             notes: noAmount(state, "tavrin-host apply drives the editor's plug-in, which has") };
  }

  // The page's query: the frei0r names and values a host must be told; the defaults, too, have
  // one (an empty preset), since the bare address opens on a preset.
  function query(state) {
    const q = new URLSearchParams();
    for (const name of named(state)) q.set(name, state.params[name]);
    return q.toString() || "preset=";
  }

  const api = { ffmpeg, melt, gstreamer, editor, host, query, pictureKind };
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.TavrinCommands = api;
})(this);
