// The playground page: controls, pictures and command texts. Every control change goes to the
// worker, whose module applies the editor's rules and sends back the state and the filtered
// picture; this script only shows them.
"use strict";

const TRACK_DIVISOR = 9, TRACK_PRESET = 10;
const CHECK_AUTO = 0, CHECK_PRESET = 1;
const KERNEL_TAPS = 9;

// English words beside the presets' own names, row for row.
const PRESET_WORDS = [
  "box blur", "weighted blur", "sharpen", "sharpen, four neighbours", "sharpen, eight neighbours",
  "motion blur, falling diagonal", "motion blur, rising diagonal", "edges, eight neighbours",
  "edges, four neighbours", "edge blur", "emboss", "emboss", "emboss", "emboss",
];

const $ = (id) => document.getElementById(id);
const worker = new Worker("worker.js");

let controls = null;
let state = null;
let picture = null;  // { width, height, name }
let outstanding = 0;  // changes sent whose state has not come back
let resultDue = false;  // a filtered picture is on its way
let reading = 0;  // files being read, whose bytes are not sent yet
let changeSentAt = 0;
const settledWaiters = [];
// For the tests and the timing: the last preview's time from the change to the drawn canvas.
window.tavrinPage = { previewMs: null, filterMs: null, settled, state: () => state };

function settled() {
  return new Promise((resolve) => {
    settledWaiters.push(resolve);
    checkSettled();
  });
}

function checkSettled() {
  if (!controls || outstanding > 0 || reading > 0 || resultDue) return;
  settledWaiters.splice(0).forEach((resolve) => resolve());
}

function send(message) {
  outstanding += 1;
  if (picture) resultDue = true;
  changeSentAt = performance.now();
  worker.postMessage(message);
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
  controls.presets.forEach((p, i) => select.appendChild(new Option(`${i}: ${p.name} (${PRESET_WORDS[i]})`, String(i))));
  select.addEventListener("change", () => {
    if (select.value === "") send({ type: "check", check: CHECK_PRESET, on: false });
    else send({ type: "move", track: TRACK_PRESET, value: Number(select.value) });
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
  const divisor = $("divisor");
  Object.assign(divisor, { min: controls.tracks[TRACK_DIVISOR].min, max: controls.tracks[TRACK_DIVISOR].max });
  $("divisor-label").textContent = controls.tracks[TRACK_DIVISOR].label;
  wireNumber(divisor, TRACK_DIVISOR);

  for (const check of [0, 2, 3, 4]) {
    const box = $(`check-${check}`);
    box.parentElement.querySelector(".check-label").textContent = controls.checks[check].label;
    box.addEventListener("change", () => send({ type: "check", check, on: box.checked }));
  }
}

// A number field moves its track as soon as it holds a whole number; the module limits it to the
// track's range, and the field shows the limited value once the user leaves it.
function wireNumber(input, track) {
  input.addEventListener("input", () => {
    if (/^\s*-?\d+\s*$/.test(input.value)) send({ type: "move", track, value: clampToInt32(Number(input.value)) });
  });
  input.addEventListener("change", () => showState(true));
}

const clampToInt32 = (v) => Math.max(-2147483648, Math.min(2147483647, v));

// `all`: also the field that has the focus, which otherwise keeps what the user is typing.
function showState(all = false) {
  if (!state) return;
  const usePreset = state.checks[CHECK_PRESET] !== 0;
  $("preset").value = usePreset ? String(state.tracks[TRACK_PRESET]) : "";
  for (let i = 0; i < KERNEL_TAPS; ++i) setField($(`k${i}`), state.tracks[i], all);
  setField($("divisor"), state.tracks[TRACK_DIVISOR], all);
  for (const check of [0, 2, 3, 4]) $(`check-${check}`).checked = state.checks[check] !== 0;
  $("caption").textContent = state.caption;
  showCommands();
  const query = TavrinCommands.query(state);
  history.replaceState(null, "", query ? `?${query}` : location.pathname);
}

function setField(input, value, all) {
  if (all || document.activeElement !== input) input.value = String(value);
}

function showCommands() {
  const input = picture ? picture.name : "in.png";
  const output = "out.png";
  const width = picture ? picture.width : 16;
  $("cmd-ffmpeg").textContent = TavrinCommands.ffmpeg(state, width, input, output);
  $("cmd-melt").textContent = TavrinCommands.melt(state, input, output);
  $("cmd-gstreamer").textContent = TavrinCommands.gstreamer(state, input, output);
  $("cmd-editor").textContent = TavrinCommands.editor(state, controls);
  $("cmd-host").textContent = TavrinCommands.host(state, input, output);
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
    button.textContent = "Copied";
    setTimeout(() => (button.textContent = "Copy"), 1200);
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

async function openFile(file) {
  if (!file) return;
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
  send({ type: "picture", bytes, name: baseName(file.name) });
  checkSettled();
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

$("download").addEventListener("click", () => worker.postMessage({ type: "png" }));

// ---- the split line and the zoom

let split = 50;
let zoom = 0;  // 0: fit the view; else screen pixels per picture pixel
function setSplit(percent) {
  split = Math.max(0, Math.min(100, percent));
  $("split").style.left = `${split}%`;
  $("split").setAttribute("aria-valuenow", String(Math.round(split)));
  $("result").style.clipPath = `inset(0 0 0 ${split}%)`;
}
setSplit(50);

const splitLine = $("split");
splitLine.addEventListener("pointerdown", (e) => {
  splitLine.setPointerCapture(e.pointerId);
  e.preventDefault();
});
splitLine.addEventListener("pointermove", (e) => {
  if (!splitLine.hasPointerCapture(e.pointerId)) return;
  const box = $("layers").getBoundingClientRect();
  setSplit(((e.clientX - box.left) / box.width) * 100);
});
splitLine.addEventListener("keydown", (e) => {
  if (e.key === "ArrowLeft") setSplit(split - (e.shiftKey ? 10 : 1));
  else if (e.key === "ArrowRight") setSplit(split + (e.shiftKey ? 10 : 1));
});

function setZoom(scale) {
  zoom = scale;
  stage.classList.toggle("fit", scale === 0);
  for (const [id, s] of [["zoom-fit", 0], ["zoom-1", 1], ["zoom-4", 4]]) $(id).setAttribute("aria-pressed", String(s === scale));
  for (const canvas of [$("original"), $("result")]) {
    canvas.style.width = scale && picture ? `${picture.width * scale}px` : "";
    canvas.style.height = scale && picture ? `${picture.height * scale}px` : "";
  }
}
$("zoom-fit").addEventListener("click", () => setZoom(0));
$("zoom-1").addEventListener("click", () => setZoom(1));
$("zoom-4").addEventListener("click", () => setZoom(4));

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
      showState();
      if (m.notes && m.notes.length)
        showMessage("Some settings in the address could not be used; they keep their defaults:", "note", m.notes);
      if (!picture) resultDue = false;
      break;
    case "picture":
      outstanding -= 1;
      if (!m.ok) {
        resultDue = false;
        showMessage(m.message);
        break;
      }
      picture = { width: m.width, height: m.height, name: m.name };
      paint($("original"), m.source, m.width, m.height);
      $("download").disabled = false;
      // A picture that opened clears the last picture's error, not the notes on the address.
      if ($("messages").className !== "note") $("messages").textContent = "";
      showCommands();
      resultDue = true;
      setZoom(zoom);
      break;
    case "result": {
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
        download: `${picture.name.replace(/\.[^.]*$/, "")}-tavrin.png`,
      });
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
      break;
    }
  }
  checkSettled();
};

worker.onerror = (e) => showMessage(`The filter worker failed: ${e.message}`);

// The settings from the address, then the sample.
async function startUp() {
  const pairs = [...new URLSearchParams(location.search)];
  send({ type: "settings", pairs });
  try {
    const response = await fetch("sample.png");
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    send({ type: "picture", bytes: await response.arrayBuffer(), name: "sample.png" });
  } catch (error) {
    showMessage(`The sample picture could not be loaded (${error.message}); open a picture of your own.`);
  }
}
