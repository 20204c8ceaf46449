// The playground page: controls, pictures and command texts. Every control change goes to the
// worker, whose module applies the editor's rules and sends back the state and the filtered
// picture; this script only shows them.
"use strict";

// The controls each parameter sets, the presets' English words: the description (description.js).
const parameter = (name) => TavrinDescription.parameters.find((p) => p.name === name);
const [TRACK_DIVISOR] = parameter("divisor").tracks, [TRACK_PRESET] = parameter("preset").tracks;
const CHECK_PRESET = parameter("preset").check;
const KERNEL_TAPS = parameter("kernel").tracks.length;

const $ = (id) => document.getElementById(id);
const worker = new Worker("worker.js");

// The bare address opens on a preset that shows what the filter does; an address with settings
// (the defaults are "?preset=") keeps its meaning.
const OPENING_SETTINGS = [["preset", "4"]];
// Changes closer together than this make one step of the browser's history.
const HISTORY_SETTLE_MS = 700;

let controls = null;
let state = null;
let picture = null;  // { width, height, name, kind, bits16 }
let clipShown = null;  // the open clip instead: { width, height, name, codec, audioCodec, ... } (clip.js)
const shownSize = () => picture || clipShown;
let outstanding = 0;  // changes sent whose state has not come back
let lastId = 0;  // the id of the last message sent; the worker echoes it with the state
let lastStateId = 0, answeredStateId = 0;  // the last change sent, and the last whose state came back
let rewriteField = false;  // a field was left or stepped: show it the module's value once the state is current
let resultDue = false;  // a filtered picture is on its way
let reading = 0;  // files being read, whose bytes are not sent yet
let opening = Promise.resolve();  // files being read and sent, in order
let encoding = 0;  // PNG downloads asked for
const kindsSent = [];  // the kinds of the pictures sent, in order
let changeSentAt = 0;
let addressId = -1;  // the settings message that came from the address (or Back and Forward)
let historyTimer = 0;  // running while the history's last entry takes the changes that follow
const settledWaiters = [];
// For the tests and the timing: the last preview's time from the change to the drawn canvas.
window.tavrinPage = { previewMs: null, filterMs: null, settled, state: () => state, clip: TavrinClip,
                      slowFilter: (ms) => worker.postMessage({ type: "slow", ms }) };

function settled() {
  return new Promise((resolve) => {
    settledWaiters.push(resolve);
    checkSettled();
  });
}

function checkSettled() {
  if (!controls || outstanding > 0 || reading > 0 || resultDue || encoding > 0 || TavrinClip.busy()) return;
  settledWaiters.splice(0).forEach((resolve) => resolve());
}

function send(message) {
  outstanding += 1;
  if (picture) resultDue = true;
  changeSentAt = performance.now();
  message.id = ++lastId;
  if (message.type !== "picture") lastStateId = lastId;
  worker.postMessage(message);
  return lastId;
}

// A change the user made: the note on the address no longer applies.
function change(message) {
  if ($("messages").className === "note") $("messages").textContent = "";
  send(message);
}

function showMessage(text, kind = "error", items = []) {
  const box = $("messages");
  box.className = kind;
  box.textContent = text;
  if (items.length) {
    const list = document.createElement("ul");
    for (const item of items) list.appendChild(document.createElement("li")).textContent = item;
    box.appendChild(list);
  }
}

// ---- controls

function buildControls() {
  const select = $("preset");
  select.appendChild(new Option("なし (none: the kernel below)", ""));
  controls.presets.forEach((p, i) =>
    select.appendChild(new Option(`${i}: ${p.name} (${TavrinDescription.presets[i].words})`, String(i))));
  select.addEventListener("change", () => {
    if (select.value === "") change({ type: "check", check: CHECK_PRESET, on: false });
    else change({ type: "move", track: TRACK_PRESET, value: Number(select.value) });
  });

  const grid = $("kernel");
  for (let i = 0; i < KERNEL_TAPS; ++i) {
    const t = controls.tracks[i];
    const input = Object.assign(document.createElement("input"), { type: "number", min: t.min, max: t.max, step: 1, id: `k${i}` });
    input.setAttribute("aria-label", `k${t.label}`);
    input.title = `k${t.label}`;
    grid.appendChild(input);
    wireNumber(input, i);
  }
  $("kernel-range").textContent = range(controls.tracks[0]);
  const divisor = $("divisor");
  Object.assign(divisor, { min: controls.tracks[TRACK_DIVISOR].min, max: controls.tracks[TRACK_DIVISOR].max });
  $("divisor-label").textContent = controls.tracks[TRACK_DIVISOR].label;
  $("divisor-range").textContent = range(controls.tracks[TRACK_DIVISOR]);
  wireNumber(divisor, TRACK_DIVISOR);

  // The switches and numbers: parameters.js, from the description.
  TavrinParameters.build($("parameters"), change);
  $("reset").addEventListener("click", () => {
    rewriteField = true;
    change({ type: "settings", pairs: [] });
  });
}

// A number field moves its track as soon as it holds a whole number; the module limits it to the
// track's range. While the user types, the field keeps the text; once it is left or stepped (arrow
// keys, spin buttons: "change"), it shows the module's value for the last move, not an earlier one.
function wireNumber(input, track) {
  input.addEventListener("input", () => {
    if (/^\s*-?\d+\s*$/.test(input.value)) change({ type: "move", track, value: clampToInt32(Number(input.value)) });
  });
  input.addEventListener("change", () => {
    rewriteField = true;
    if (answeredStateId === lastStateId) showState();
  });
}

const clampToInt32 = (v) => Math.max(-2147483648, Math.min(2147483647, v));
// A track's range as the page writes it, with a minus sign.
const range = (track) => `${track.min}..${track.max}`.replace(/-/g, "−");

// The focused field keeps what the user is typing, unless it was left or stepped since.
function showState() {
  if (!state) return;
  const all = rewriteField;
  rewriteField = false;
  const usePreset = state.checks[CHECK_PRESET] !== 0;
  $("preset").value = usePreset ? String(state.tracks[TRACK_PRESET]) : "";
  for (let i = 0; i < KERNEL_TAPS; ++i) setField($(`k${i}`), state.tracks[i], all);
  setField($("divisor"), state.tracks[TRACK_DIVISOR], all);
  TavrinParameters.show(state, all);
  $("caption").textContent = state.caption;
  showCommands();
}

// The address follows the settings. Settings from the address (or from Back and Forward) become
// the current entry's. A change of the user's starts a new entry, and the changes that follow it
// closely (typing, dragging) update that entry, so that each step of the history is a change
// that settled.
// Each entry is numbered (its step), so that undo and redo (Ctrl+Z, Ctrl+Shift+Z) walk the same
// steps as Back and Forward without leaving the page.
let historyStep = history.state?.step ?? 0, lastStep = historyStep;
function followInAddress(fromAddress) {
  const query = `?${TavrinCommands.query(state)}`;
  if (fromAddress) {
    clearTimeout(historyTimer);
    historyTimer = 0;
    history.replaceState({ step: historyStep }, "", query);
    return;
  }
  if (query === location.search) return;
  if (historyTimer) history.replaceState({ step: historyStep }, "", query);
  else history.pushState({ step: (lastStep = ++historyStep) }, "", query);
  clearTimeout(historyTimer);
  historyTimer = setTimeout(() => (historyTimer = 0), HISTORY_SETTLE_MS);
}

function loadAddress() {
  rewriteField = true;
  const pairs = location.search ? [...new URLSearchParams(location.search)] : OPENING_SETTINGS;
  addressId = send({ type: "settings", pairs });
}

window.addEventListener("popstate", (e) => {
  historyStep = e.state?.step ?? 0;
  // An export keeps the settings it started with: Back and Forward end it.
  TavrinClip.cancelExport();
  loadAddress();
});

// Undo and redo are the settings', in a field too: the browser's own text undo would type an old
// value back into whichever field has the focus.
document.addEventListener("keydown", (e) => {
  const key = e.key.toLowerCase();
  if (!(e.ctrlKey || e.metaKey) || e.altKey || (key !== "z" && key !== "y")) return;
  e.preventDefault();
  if (TavrinClip.exporting()) return;  // the settings are held while a clip is exported
  if (key === "z" && !e.shiftKey) {
    if (historyStep > 0) history.back();
  } else if (historyStep < lastStep) history.forward();
}, true);

function setField(input, value, all) {
  if (all || document.activeElement !== input) input.value = String(value);
}

function showCommands() {
  const shown = picture || clipShown || { name: "in.png", width: 16, height: 16, kind: "png", bits16: false };
  const output = clipShown ? `out.${clipShown.container}` : "out.png";
  for (const [id, command] of [
    ["ffmpeg", TavrinCommands.ffmpeg(state, shown, output)],
    ["melt", TavrinCommands.melt(state, shown, output)],
    ["gstreamer", TavrinCommands.gstreamer(state, shown, output)],
    ["editor", TavrinCommands.editor(state, controls)],
    ["host", TavrinCommands.host(state, shown, output)],
  ]) {
    $(`cmd-${id}`).textContent = command.text;
    const box = $(`cmd-${id}`).parentElement;
    box.querySelector(".where").textContent = command.where;
    const notes = box.querySelector(".notes");
    notes.replaceChildren(...command.notes.map((n) => Object.assign(document.createElement("li"), { textContent: n.text })));
    command.notes.forEach((n, i) => (notes.children[i].dataset.note = n.id));
  }
}

for (const button of document.querySelectorAll("button.copy")) {
  button.addEventListener("click", async () => {
    const text = $(button.dataset.for).textContent;
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      const range = document.createRange();
      range.selectNodeContents($(button.dataset.for));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      document.execCommand("copy");
    }
    const label = button.dataset.label || (button.dataset.label = button.textContent);
    button.textContent = "Copied";
    setTimeout(() => (button.textContent = label), 1200);
  });
}

// ---- pictures

function paint(canvas, rgba, width, height) {
  canvas.width = width;
  canvas.height = height;
  canvas.getContext("2d").putImageData(new ImageData(rgba, width, height), 0, 0);
}

// A picture's safe name for the commands: its own name, without folders.
const baseName = (name) => name.replace(/^.*[\\/]/, "") || "in.png";

function openFile(file) {
  const sent = readAndSend(file);
  opening = opening.then(() => sent);
}

async function readAndSend(file) {
  if (!file) return;
  reading += 1;
  let head;
  try {
    head = await file.slice(0, 16).arrayBuffer();
  } catch (error) {
    showMessage(`${file.name}: cannot be read (${error.message})`);
    return;
  } finally {
    reading -= 1;
  }
  // A clip is read as a stream, so the pictures' size limit is not its.
  if (TavrinClip.isClip(head)) {
    await TavrinClip.open(file, baseName(file.name));
    return checkSettled();
  }
  if (file.size > controls.maxFileBytes) {
    showMessage(`${file.name}: larger than ${controls.maxFileBytes / 2 ** 20} MiB; the playground takes pictures of up to ` +
                `${controls.maxPixels.toLocaleString("en")} pixels (7680x4320 fits).`);
    return;
  }
  reading += 1;
  let bytes;
  try {
    bytes = await file.arrayBuffer();
  } catch (error) {
    showMessage(`${file.name}: cannot be read (${error.message})`);
    return;
  } finally {
    reading -= 1;
  }
  sendPicture(bytes, baseName(file.name));
  checkSettled();
}

function sendPicture(bytes, name) {
  TavrinClip.close();
  kindsSent.push(TavrinCommands.pictureKind(bytes));
  send({ type: "picture", bytes, name });
}

$("file").addEventListener("change", (e) => {
  openFile(e.target.files[0]);
  e.target.value = "";
});

const stage = $("stage");
for (const type of ["dragenter", "dragover"])
  document.addEventListener(type, (e) => {
    e.preventDefault();
    stage.classList.add("dragging-file");
  });
document.addEventListener("dragleave", (e) => {
  if (!e.relatedTarget) stage.classList.remove("dragging-file");
});
document.addEventListener("drop", (e) => {
  e.preventDefault();
  stage.classList.remove("dragging-file");
  openFile(e.dataTransfer.files[0]);
});

// The PNG of what the settings and the picture asked for so far: a picture still being read is
// sent first, and the worker filters with the last settings before it encodes.
$("download").addEventListener("click", async () => {
  encoding += 1;
  showEncoding();
  await opening;
  worker.postMessage({ type: "png" });
});

function showEncoding() {
  const button = $("download");
  button.disabled = encoding > 0 || !picture;
  button.setAttribute("aria-busy", String(encoding > 0));
  if (encoding > 0) $("status").textContent = "encoding the PNG…";
}

// ---- the split line and the zoom

let split = 50;
let zoom = 0;  // 0: fit the view; else screen pixels per picture pixel
function setSplit(percent) {
  split = Math.max(0, Math.min(100, percent));
  $("split").style.left = `${split}%`;
  $("split").setAttribute("aria-valuenow", String(Math.round(split)));
  $("result").style.clipPath = `inset(0 0 0 ${split}%)`;
  TavrinClip.splitMoved();
}
setSplit(50);

// A press anywhere on the picture puts the line there, and a drag carries it on.
const layers = $("layers"), splitLine = $("split");
const splitAt = (e) => {
  const box = layers.getBoundingClientRect();
  setSplit(((e.clientX - box.left) / box.width) * 100);
};
layers.addEventListener("pointerdown", (e) => {
  if (!shownSize() || e.button !== 0) return;
  if (e.pointerType === "touch") return touchDown(e);
  layers.setPointerCapture(e.pointerId);
  splitAt(e);
  e.preventDefault();
  splitLine.focus({ preventScroll: true });
});
layers.addEventListener("pointermove", (e) => {
  if (e.pointerType === "touch") touchMove(e);
  else if (layers.hasPointerCapture(e.pointerId)) splitAt(e);
});
for (const type of ["pointerup", "pointercancel"]) layers.addEventListener(type, (e) => e.pointerType === "touch" && touchUp(e));

// Fingers: one on the line, or anywhere while the picture fits, moves the line; one elsewhere on a
// zoomed picture pans it; two pinch the zoom, about the point between them.
const touches = new Map();  // pointer id -> its last { x, y }
let gesture = null;  // { kind: "split" | "pan" | "pinch", distance, scale }
const MAX_ZOOM = 16;
const LINE_REACH = 24;  // px either side of the line that a finger takes as the line
const spread = () => {
  const [a, b] = [...touches.values()];
  return { distance: Math.hypot(a.x - b.x, a.y - b.y), x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
};
function touchDown(e) {
  layers.setPointerCapture(e.pointerId);
  e.preventDefault();
  touches.set(e.pointerId, { x: e.clientX, y: e.clientY });
  if (touches.size === 2) gesture = { kind: "pinch", distance: spread().distance, scale: shownScale() };
  else if (touches.size === 1) {
    const line = splitLine.getBoundingClientRect().left;
    gesture = { kind: zoom === 0 || Math.abs(e.clientX - line) <= LINE_REACH ? "split" : "pan" };
    if (gesture.kind === "split") splitAt(e);
  }
}
function touchMove(e) {
  const last = touches.get(e.pointerId);
  if (!last || !gesture) return;
  touches.set(e.pointerId, { x: e.clientX, y: e.clientY });
  if (gesture.kind === "split") splitAt(e);
  else if (gesture.kind === "pan") {
    stage.scrollLeft -= e.clientX - last.x;
    stage.scrollTop -= e.clientY - last.y;
  } else if (touches.size === 2) {
    const now = spread();
    const scale = Math.max(fitScale(), Math.min(MAX_ZOOM, (gesture.scale * now.distance) / gesture.distance));
    zoomAbout(scale, now.x, now.y);
  }
}
function touchUp(e) {
  touches.delete(e.pointerId);
  gesture = touches.size === 1 ? { kind: "pan" } : null;
}

// The picture at `scale`, the picture's point under (x, y) on the screen kept there.
function zoomAbout(scale, x, y) {
  const box = stage.getBoundingClientRect(), before = shownScale();
  const px = (stage.scrollLeft + x - box.left) / before, py = (stage.scrollTop + y - box.top) / before;
  setZoom(scale, false);
  stage.scrollLeft = px * scale - (x - box.left);
  stage.scrollTop = py * scale - (y - box.top);
}
const SPLIT_KEYS = { ArrowLeft: (s, big) => s - (big ? 10 : 1), ArrowRight: (s, big) => s + (big ? 10 : 1),
                     PageDown: (s) => s - 10, PageUp: (s) => s + 10, Home: () => 0, End: () => 100 };
splitLine.addEventListener("keydown", (e) => {
  const move = SPLIT_KEYS[e.key];
  if (!move) return;
  setSplit(move(split, e.shiftKey));
  e.preventDefault();
});

// Screen pixels per picture pixel: the zoom's, or the fit's.
const fitScale = () => {
  const size = shownSize();
  const room = parseFloat(getComputedStyle(stage).maxHeight) - (stage.offsetHeight - stage.clientHeight);
  return Math.min(stage.clientWidth / size.width, room / size.height);
};
const shownScale = () => zoom || fitScale();

// Fit: the whole picture inside the view, however tall or wide; 1:1 and 4:1 open with the split
// line in the middle of the view (`centre`), a pinch where the fingers are.
function setZoom(scale, centre = true) {
  zoom = scale;
  stage.classList.toggle("fit", scale === 0);
  for (const [id, s] of [["zoom-fit", 0], ["zoom-1", 1], ["zoom-4", 4]]) $(id).setAttribute("aria-pressed", String(s === scale));
  const size = shownSize();
  if (!size) return;
  const shown = scale || fitScale();
  for (const canvas of [$("original"), $("result")]) {
    canvas.style.width = `${size.width * shown}px`;
    canvas.style.height = `${size.height * shown}px`;
  }
  if (scale && centre) {
    stage.scrollLeft = (split / 100) * layers.offsetWidth - stage.clientWidth / 2;
    stage.scrollTop = (layers.offsetHeight - stage.clientHeight) / 2;
  }
}
$("zoom-fit").addEventListener("click", () => setZoom(0));
$("zoom-1").addEventListener("click", () => setZoom(1));
$("zoom-4").addEventListener("click", () => setZoom(4));
window.addEventListener("resize", () => zoom === 0 && setZoom(0));

// ---- the worker's answers

worker.onmessage = (e) => {
  const m = e.data;
  switch (m.type) {
    case "ready":
      controls = m.controls;
      window.tavrinPage.threads = controls.threads;
      state = m.state;
      buildControls();
      startUp();
      break;
    case "failed":
      showMessage(`The filter module could not start: ${m.message}`);
      break;
    case "state":
      outstanding -= 1;
      state = m.state;
      answeredStateId = m.id;
      // Only the state of the last change may rewrite a field that was stepped: an earlier one
      // holds an older value.
      if (m.id === lastStateId) showState();
      TavrinClip.settingsChanged();
      followInAddress(m.id === addressId);
      if (m.notes && m.notes.length)
        showMessage("Some settings in the address could not be used as given:", "note", m.notes);
      if (!picture) resultDue = false;
      break;
    case "clip":
    case "frame":
      TavrinClip.handle(m);
      break;
    case "picture": {
      outstanding -= 1;
      const kind = kindsSent.shift();
      if (!m.ok) {
        resultDue = false;
        showMessage(m.message);
        break;
      }
      picture = { width: m.width, height: m.height, name: m.name, ...kind };
      clipShown = null;
      paint($("original"), m.source, m.width, m.height);
      showEncoding();
      // A picture that opened clears the last picture's error, not the notes on the address.
      if ($("messages").className !== "note") $("messages").textContent = "";
      showCommands();
      resultDue = true;
      setZoom(zoom);
      break;
    }
    case "result": {
      if (!picture) {  // filtered before a clip took the picture's place
        resultDue = false;
        break;
      }
      const painting = performance.now();
      paint($("result"), m.rgba, picture.width, picture.height);
      window.tavrinPage.split = { ...m.split, canvas: performance.now() - painting };
      worker.postMessage({ type: "spare", buffer: m.rgba.buffer }, [m.rgba.buffer]);
      window.tavrinPage.filterMs = m.ms;
      if (outstanding === 0) {
        resultDue = false;
        window.tavrinPage.previewMs = performance.now() - changeSentAt;
      }
      $("status").textContent = `${picture.name}, ${picture.width}x${picture.height}: filtered in ${m.ms.toFixed(1)} ms`;
      break;
    }
    case "png": {
      const link = Object.assign(document.createElement("a"), {
        href: URL.createObjectURL(new Blob([m.png], { type: "image/png" })),
        download: `${m.name.replace(/\.[^.]*$/, "")}-tavrin.png`,
      });
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
      encoding -= 1;
      showEncoding();
      if (!encoding) $("status").textContent = `${m.name}: PNG saved`;
      break;
    }
  }
  checkSettled();
};

// A clip opened (clip.js): it takes the picture's place, and the PNG download's.
TavrinClip.attach({
  worker,
  split: () => split,
  showMessage,
  settled: checkSettled,
  async shown(clip, note) {
    picture = null;
    clipShown = { name: clip.name, width: clip.width, height: clip.height, codec: clip.codec, audioCodec: clip.audioCodec,
                  kind: "clip", container: clip.container, fullRange: clip.fullRange };
    resultDue = false;
    showEncoding();
    const sound = clip.audioCodec ? `, sound ${clip.audioCodec}` : ", no sound";
    $("status").textContent = `${clip.name}, ${clip.width}x${clip.height}, ${clip.codec}${sound}`;
    if (note) showMessage(`${clip.name}: ${note}.`, "note");
    else if ($("messages").className !== "note") $("messages").textContent = "";
    showCommands();
    setZoom(zoom);
    $("export-mp4").hidden = !(await TavrinClip.exportKinds()).includes("mp4");
  },
});

worker.onerror = (e) => showMessage(`The filter worker failed: ${e.message}`);

// The settings from the address, then the sample.
async function startUp() {
  loadAddress();
  try {
    const response = await fetch("sample.png");
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    sendPicture(await response.arrayBuffer(), "sample.png");
  } catch (error) {
    showMessage(`The sample picture could not be loaded (${error.message}); open a picture of your own.`);
  }
}
