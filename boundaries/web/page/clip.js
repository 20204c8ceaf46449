// The playground's clips: a WebM or MP4 file read as a stream (Mediabunny's demuxer over the file's
// slices), decoded by the browser's WebCodecs, and every frame's I420 planes filtered by the
// module by the Y4M rule, as tavrin-host apply filters a Y4M stream. Played, paused, scrubbed and
// stepped; exported through WebCodecs' encoder and Mediabunny's muxer. The planes come from the
// decoded frame's copyTo in its own format, never through RGB: the browser would convert an
// untagged clip by a matrix of its own choosing.
(function (root) {
  "use strict";

  const MB = root.Mediabunny;
  const $ = (id) => document.getElementById(id);

  // The codecs by name, for the messages.
  const CODEC_NAMES = { avc: "H.264", hevc: "H.265 (HEVC)", vp8: "VP8", vp9: "VP9", av1: "AV1", prores: "ProRes" };
  const codecName = (codec) => CODEC_NAMES[codec] || codec || "an unknown codec";
  // Frames decoded and filtered ahead of the one on the screen while the clip plays.
  const AHEAD = 3;
  // From the press of Play to the first frame's time: room for the first frames to be filtered.
  const LEAD_MS = 150;
  // Sound scheduled ahead of the clock, at most.
  const AUDIO_AHEAD_S = 1;
  // The exports: WebM with VP9 always, MP4 with H.264 where the browser encodes it.
  const EXPORTS = {
    webm: { label: "WebM (VP9)", codec: "vp9", format: () => new MB.WebMOutputFormat(), type: "video/webm" },
    mp4: { label: "MP4 (H.264)", codec: "avc", format: () => new MB.Mp4OutputFormat({ fastStart: "in-memory" }), type: "video/mp4" },
  };

  // Whether a file's first bytes are a clip's: Matroska/WebM's EBML header, or an ISO BMFF box.
  function isClip(bytes) {
    const b = new Uint8Array(bytes);
    const ebml = b[0] === 0x1a && b[1] === 0x45 && b[2] === 0xdf && b[3] === 0xa3;
    const box = String.fromCharCode(...b.subarray(4, 8));
    return ebml || ["ftyp", "moov", "mdat", "free", "wide"].includes(box);
  }

  let page = null;  // the page's side: { worker, split, showMessage, settled, shown }
  let clip = null;  // the open clip
  let nextId = 1;
  const waiting = new Map();  // frame id -> resolve, for the worker's answers
  let busy = 0;  // openings, seeks and refilters under way
  let refilter = "idle";  // "idle", "running", or "again" when the settings changed while it ran
  let exporting = null;

  // For the tests: the last frame painted, its planes as decoded and as filtered, and the counts.
  const shownFrame = { timestamp: null, duration: null, source: null, filtered: null };
  const counts = { painted: 0, dropped: 0, filtered: 0, sounds: 0 };  // sounds: the pieces of sound started
  const filterTimes = [];  // the worker's time for each frame played, in ms

  const track = (p) => {
    busy += 1;
    return p.finally(() => {
      busy -= 1;
      page.settled();
    });
  };

  // ---- the worker

  // A message to the worker, answered by its id.
  function ask(message, transfer = []) {
    const id = nextId++;
    return new Promise((resolve) => {
      waiting.set(id, resolve);
      page.worker.postMessage({ ...message, id }, transfer);
    });
  }
  const filter = (planes) => ask({ type: "frame", planes }, planes ? [planes] : []);

  // The worker's answers to "clip" and "frame", by their id.
  function handle(m) {
    const resolve = waiting.get(m.id);
    waiting.delete(m.id);
    if (resolve) resolve(m);
  }

  // ---- opening

  // One opening at a time, in the order asked: the last file asked for is the clip.
  let opening = Promise.resolve();
  function open(file, name) {
    opening = opening.then(() => {
      close();
      return track(openClip(file, name));
    });
    return opening;
  }

  async function openClip(file, name) {
    const input = new MB.Input({ source: new MB.BlobSource(file), formats: MB.ALL_FORMATS });
    const refuse = (why) => {
      input.dispose?.();
      page.showMessage(`${name}: ${why}`);
      return false;
    };
    let video, audio, first;
    try {
      video = await input.getPrimaryVideoTrack();
      if (!video) return refuse("no video track in the file");
      audio = await input.getPrimaryAudioTrack();
      const codecString = await video.getCodecParameterString();
      const named = `${codecName(video.codec)}${codecString ? ` (${codecString})` : ""}`;
      if (!(await video.canDecode())) return refuse(`its video is ${named}, which this browser cannot decode`);
      if (video.rotation !== 0)
        return refuse(`the file turns its video by ${video.rotation}°, which the playground does not do: the filter would ` +
                      "see the frames otherwise than a player shows them. Turn it first (ffmpeg -i IN -c:a copy OUT turns it).");
      const sink = new MB.VideoSampleSink(video);
      first = await sink.getSample(await video.getFirstTimestamp());
      if (!first) return refuse("its video track has no frame");
      const format = first.format;
      if (format !== "I420") {
        const bits = /P1[02]$/.exec(format || "");
        return refuse(bits ? `its video is ${named} with ${format.slice(-2)}-bit samples: the playground filters 8-bit 4:2:0 frames only` :
                             `its video is ${named}, decoded as ${format || "an opaque format"}: the playground filters 8-bit 4:2:0 (I420) frames only`);
      }
      const { width, height } = first.visibleRect;
      const fullRange = first.colorSpace.fullRange === true;
      const opened = await ask({ type: "clip", width, height, fullRange });
      if (!opened.ok) return refuse(opened.message);
      const audioDecodes = audio ? await audio.canDecode() : false;
      // The container the commands write: the clip's own, WebM for Matroska.
      const container = (await input.getFormat()) instanceof MB.IsobmffInputFormat ? "mp4" : "webm";
      clip = { input, container, video, audio: audioDecodes ? audio : null, audioCodec: audio?.codec ?? null, sink, name, width, height, fullRange,
               colorSpace: first.colorSpace.toJSON ? first.colorSpace.toJSON() : { ...first.colorSpace }, codec: video.codec,
               start: first.timestamp, end: await input.computeDuration(), playing: null };
      counts.painted = counts.dropped = counts.filtered = 0;
      filterTimes.length = 0;
      page.shown(clip, audio && !audioDecodes ? `its sound (${audio.codec}) cannot be decoded here, so it plays silent` : "");
      showTransport();
      await present(await submit(first), null);
      first = null;
      return true;
    } catch (error) {
      return refuse(`cannot be read as a clip (${error.message})`);
    } finally {
      first?.close();
    }
  }

  function close() {
    if (!clip) return;
    pause();
    cancelExport();
    clip.audioContext?.close();
    clip.input.dispose?.();
    clip = null;
    $("transport").hidden = true;
  }

  // ---- frames

  // A decoded frame's planes, copied out in its own layout and the frame closed at once, so that
  // the decoder never waits for a frame of ours; the filter's answer comes later.
  async function submit(sample) {
    const { timestamp, duration } = sample;
    let planes;
    try {
      planes = new ArrayBuffer(sample.allocationSize());
      await sample.copyTo(planes);
    } finally {
      sample.close();
    }
    counts.filtered += 1;
    return { timestamp, duration, answer: filter(planes) };
  }

  // A submitted frame on the screen once filtered; while playing, at its time on the clock, or
  // counted as dropped (and not painted) when the filter brought it later than its time plus its
  // period.
  async function present(frame, run) {
    const answer = await frame.answer;
    if (answer.ok && run) {
      filterTimes.push(answer.ms);
      run.workerMs = answer.ms;
    }
    if (!answer.ok) {
      page.showMessage(`${clip ? clip.name : "the clip"}: ${answer.message}`);
      return false;
    }
    if (run) {
      if (run !== clip?.playing) return false;
      const at = due(run, frame);
      const wait = at - performance.now();
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      if (run !== clip?.playing) return false;
      if (performance.now() > at + frame.duration * 1000) {
        counts.dropped += 1;
        showTime(frame.timestamp);
        return true;
      }
      counts.painted += 1;
    }
    paintFrame(answer.source, answer.filtered, frame);
    return true;
  }

  // When a frame of a run is due on the page's clock.
  const due = (run, frame) => run.clockStart + (frame.timestamp - run.from) * 1000;

  function paintFrame(source, filtered, frame) {
    if (source) {
      shownFrame.source = source;
      shownFrame.timestamp = frame.timestamp;
      shownFrame.duration = frame.duration;
    }
    shownFrame.filtered = filtered;
    repaint();
    showTime(shownFrame.timestamp);
  }

  // Each half of the frame shown, on its side of the split line only: the browser's conversion for
  // the screen is the most of a large frame's time on the page, and each canvas is seen on one side.
  // `SPLIT_MARGIN` columns more on either side, for the line's rounding.
  const SPLIT_MARGIN = 2;
  function repaint() {
    if (!clip || !shownFrame.source) return;
    const cut = Math.round((page.split() / 100) * clip.width);
    paintPlanes($("original"), shownFrame.source, 0, Math.min(clip.width, cut + SPLIT_MARGIN));
    paintPlanes($("result"), shownFrame.filtered, Math.max(0, cut - SPLIT_MARGIN), clip.width);
  }

  // Columns [from, to) of the planes on the canvas, by the clip's own colour space: both halves alike.
  function paintPlanes(canvas, planes, from, to) {
    if (to <= from) return;
    const frame = new VideoFrame(planes, { format: "I420", codedWidth: clip.width, codedHeight: clip.height, timestamp: 0,
                                           colorSpace: clip.colorSpace });
    try {
      if (canvas.width !== clip.width || canvas.height !== clip.height) Object.assign(canvas, { width: clip.width, height: clip.height });
      canvas.getContext("2d").drawImage(frame, from, 0, to - from, clip.height, from, 0, to - from, clip.height);
    } finally {
      frame.close();
    }
  }

  // The frame shown at time t (decoded from the keyframe before it).
  function seek(t) {
    if (!clip) return Promise.resolve(false);
    pause();
    const target = Math.max(clip.start, Math.min(t, clip.end));
    clip.seekTo = target;
    if (clip.seeking) return clip.seeking;
    const c = clip;
    clip.seeking = track((async () => {
      try {
        while (c.seekTo !== null && c === clip) {
          const at = c.seekTo;
          c.seekTo = null;
          const sample = await c.sink.getSample(at);
          if (sample && c === clip) await present(await submit(sample), null);
          else sample?.close();
        }
        return true;
      } finally {
        c.seeking = null;
      }
    })());
    return clip.seeking;
  }

  // One frame on or back: the frame after the one shown, or the one before it.
  function step(by) {
    if (!clip || shownFrame.timestamp === null) return Promise.resolve(false);
    const t = by > 0 ? shownFrame.timestamp + shownFrame.duration : shownFrame.timestamp - 1e-6;
    if (by > 0 && t >= clip.end) return Promise.resolve(false);
    return seek(t);
  }

  // The settings changed: the frame shown, filtered again (at once, or once the last run ends).
  function settingsChanged() {
    if (!clip || clip.playing || exporting) return;
    if (refilter !== "idle") {
      refilter = "again";
      return;
    }
    refilter = "running";
    track((async () => {
      while (refilter !== "idle") {
        refilter = "running";
        const answer = await filter(null);
        if (answer.ok && clip && !clip.playing) paintFrame(null, answer.filtered, shownFrame);
        if (refilter === "running") refilter = "idle";
      }
    })());
  }

  // ---- playing

  function play() {
    if (!clip || clip.playing || exporting) return;
    // From the frame shown, or from the start once at the end.
    let from = shownFrame.timestamp === null ? clip.start : shownFrame.timestamp;
    if (from + (shownFrame.duration || 0) >= clip.end - 1e-6) from = clip.start;
    // workerMs: the worker's time for the last frame, by which the frames ahead are judged.
    const run = { from, clockStart: performance.now() + LEAD_MS, sounds: [], workerMs: 0 };
    clip.playing = run;
    counts.painted = counts.dropped = counts.sounds = 0;
    showTransport();
    if (clip.audio) playSound(run);
    const c = clip;
    run.done = (async () => {
      const pending = [];
      try {
        for await (const sample of c.sink.samples(from)) {
          if (run !== c.playing) {
            sample.close();
            break;
          }
          // A frame that would be past its time once the frames before it and itself are filtered
          // is dropped unfiltered, so that a filter slower than the clip drops only the frames it
          // cannot do, not every frame after it fell behind.
          const ready = performance.now() + (pending.length + 1) * run.workerMs;
          if (ready > due(run, sample) + sample.duration * 1000) {
            sample.close();
            counts.dropped += 1;
            continue;
          }
          pending.push(await submit(sample));
          if (pending.length >= AHEAD) await present(pending.shift(), run);
        }
        while (pending.length && run === c.playing) await present(pending.shift(), run);
      } catch (error) {
        page.showMessage(`${c.name}: playing stopped: ${error.message}`);
      }
      // Answers still on their way are taken, so that the worker's queue is empty after a pause.
      await Promise.all(pending.map((f) => f.answer));
      if (run === c.playing) pause();
    })();
  }

  // The sound, scheduled on the audio clock from the same moment as the frames' clock.
  async function playSound(run) {
    const context = (clip.audioContext ||= new AudioContext());
    try {
      await context.resume();
    } catch {}
    const startAt = context.currentTime + (run.clockStart - performance.now()) / 1000;
    const sink = new MB.AudioBufferSink(clip.audio);
    try {
      for await (const { buffer, timestamp } of sink.buffers(run.from)) {
        if (run !== clip?.playing) break;
        const node = context.createBufferSource();
        node.buffer = buffer;
        node.connect(context.destination);
        const at = startAt + (timestamp - run.from);
        if (at >= context.currentTime) node.start(at);
        else node.start(context.currentTime, context.currentTime - at);
        run.sounds.push(node);
        counts.sounds += 1;
        node.onended = () => {
          const i = run.sounds.indexOf(node);
          if (i >= 0) run.sounds.splice(i, 1);
        };
        const ahead = at - context.currentTime - AUDIO_AHEAD_S;
        if (ahead > 0) await new Promise((resolve) => setTimeout(resolve, ahead * 1000));
      }
    } catch {}
  }

  function pause() {
    if (!clip || !clip.playing) return;
    const run = clip.playing;
    clip.playing = null;
    for (const node of run.sounds.splice(0)) node.stop();
    track(run.done);
    showTransport();
  }

  // ---- the transport's controls

  const clockText = (s) => `${Math.floor(s / 60)}:${(s % 60).toFixed(2).padStart(5, "0")}`;

  function showTime(t) {
    const seekBar = $("seek");
    seekBar.max = String(clip.end);
    seekBar.min = String(clip.start);
    if (document.activeElement !== seekBar || clip.playing) seekBar.value = String(t);
    $("clip-time").textContent = `${clockText(t)} / ${clockText(clip.end)}`;
    const played = counts.painted + counts.dropped;
    $("dropped").textContent = played ? `${counts.dropped} of ${played} frames dropped` : "";
  }

  function showTransport() {
    $("transport").hidden = !clip;
    if (!clip) return;
    $("play").textContent = clip.playing ? "Pause" : "Play";
    $("play").setAttribute("aria-pressed", String(!!clip.playing));
  }

  function attach(pageSide) {
    page = pageSide;
    $("play").addEventListener("click", () => (clip?.playing ? pause() : play()));
    $("step-back").addEventListener("click", () => step(-1));
    $("step-on").addEventListener("click", () => step(1));
    $("seek").addEventListener("input", () => seek(Number($("seek").value)));
    for (const [id, kind] of [["export-webm", "webm"], ["export-mp4", "mp4"]])
      $(id).addEventListener("click", () => exportClip(kind));
    $("export-cancel").addEventListener("click", () => cancelExport());
    // The keyboard, wherever no field takes the key: Space or K plays and pauses (Space presses a
    // focused button instead), the comma and the full stop step.
    document.addEventListener("keydown", (e) => {
      if (!clip || e.ctrlKey || e.metaKey || e.altKey) return;
      const target = e.target.closest ? e.target : document.body;
      if (target.closest("input, select, textarea") || (e.key === " " && target.closest("button, [role=slider]"))) return;
      const action = { " ": () => (clip.playing ? pause() : play()), k: () => (clip.playing ? pause() : play()),
                       ",": () => step(-1), ".": () => step(1) }[e.key];
      if (!action) return;
      e.preventDefault();
      action();
    });
  }

  // ---- export

  // The exports this browser can make for the clip: WebM always, MP4 where it encodes H.264.
  async function exportKinds() {
    const kinds = ["webm"];
    if (await MB.canEncodeVideo("avc", { width: clip.width, height: clip.height })) kinds.push("mp4");
    return kinds;
  }

  async function exportClip(kind) {
    if (!clip || exporting) return;
    // Mediabunny hands the frames of an odd size over in another format than I420, through RGB.
    if (clip.width % 2 || clip.height % 2)
      return page.showMessage(`${clip.name}: ${clip.width}x${clip.height} cannot be exported here: the export takes frames of even ` +
                              "sizes only. The tavrin-host command below filters every pixel as the page does.");
    pause();
    const c = clip, spec = EXPORTS[kind];
    const format = spec.format();
    const output = new MB.Output({ format, target: new MB.BufferTarget() });
    // The sound as it is where the container takes its codec, else as Opus.
    const audioOptions = !c.audioCodec ? { discard: true }
      : format.getSupportedAudioCodecs().includes(c.audioCodec) ? {} : { codec: "opus" };
    exporting = { kind, started: performance.now(), conversion: null, canceled: false };
    showExport(0);
    try {
      const conversion = await MB.Conversion.init({
        input: c.input,
        output,
        video: {
          codec: spec.codec,
          bitrate: MB.QUALITY_VERY_HIGH,
          forceTranscode: true,
          process: async (sample) => {
            const planes = new ArrayBuffer(sample.allocationSize());
            await sample.copyTo(planes);
            const answer = await filter(planes);
            if (!answer.ok) throw new Error(answer.message);
            return new MB.VideoSample(answer.filtered, { format: "I420", codedWidth: c.width, codedHeight: c.height,
                                                         timestamp: sample.timestamp, duration: sample.duration, colorSpace: c.colorSpace });
          },
        },
        audio: audioOptions,
      });
      exporting.conversion = conversion;
      if (!conversion.isValid)
        throw new Error(conversion.discardedTracks.map((d) => `${d.track.type}: ${d.reason}`).join("; "));
      conversion.onProgress = (progress) => showExport(progress);
      if (exporting.canceled) return;
      await conversion.execute();
      const link = Object.assign(document.createElement("a"), {
        href: URL.createObjectURL(new Blob([output.target.buffer], { type: spec.type })),
        download: `${c.name.replace(/\.[^.]*$/, "")}-tavrin.${kind}`,
      });
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
      $("status").textContent = `${c.name}: ${spec.label} saved`;
    } catch (error) {
      if (!exporting.canceled) page.showMessage(`${c.name}: the export stopped: ${error.message}`);
    } finally {
      const canceled = exporting.canceled;
      exporting = null;
      showExport(null);
      if (canceled) $("status").textContent = `${c.name}: the export was cancelled`;
      page.settled();
    }
  }

  function cancelExport() {
    if (!exporting) return;
    exporting.canceled = true;
    exporting.conversion?.cancel();
  }

  // The progress bar and the time left (from the time so far); null: no export.
  function showExport(progress) {
    const box = $("export-progress");
    box.hidden = progress === null;
    $("controls").inert = progress !== null;
    for (const id of ["export-webm", "export-mp4", "play", "step-back", "step-on", "seek"]) $(id).disabled = progress !== null;
    if (progress === null) return;
    $("export-bar").value = progress;
    const spent = (performance.now() - exporting.started) / 1000;
    $("export-left").textContent = progress > 0.02 ? `about ${Math.ceil((spent * (1 - progress)) / progress)} s left` : "starting…";
  }

  const base64 = (buffer) => {
    const bytes = new Uint8Array(buffer);
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };

  // For the tests: the frame shown at time t (null: the one shown now), its planes as decoded and
  // as filtered (base64).
  async function frameAt(t) {
    if (t !== null) await seek(t);
    return { timestamp: shownFrame.timestamp, width: clip.width, height: clip.height, source: base64(shownFrame.source),
             filtered: base64(shownFrame.filtered) };
  }

  root.TavrinClip = {
    isClip,
    attach,
    open,
    close,
    handle,
    settingsChanged,
    // The split line moved: the halves drawn again where they are now seen (while paused).
    splitMoved: () => clip && !clip.playing && repaint(),
    play,
    pause,
    seek,
    step,
    exportKinds,
    cancelExport,
    exporting: () => !!exporting,
    isOpen: () => !!clip,
    busy: () => busy > 0 || !!exporting,
    info: () => clip && { name: clip.name, width: clip.width, height: clip.height, codec: clip.codec, audioCodec: clip.audioCodec,
                          start: clip.start, end: clip.end, fullRange: clip.fullRange, playing: !!clip.playing },
    counts: () => ({ ...counts }),
    // The median of the worker's times for the frames played since the clip opened.
    filterMs: () => ((t) => t[t.length >> 1] ?? null)([...filterTimes].sort((a, b) => a - b)),
    shown: () => ({ timestamp: shownFrame.timestamp, duration: shownFrame.duration }),
    frameAt,
    playing: () => clip?.playing?.done ?? null,
  };
})(this);
