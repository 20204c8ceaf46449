// The playground's worker: the module lives here, so that filtering a large picture never stalls
// the page. Each message changes the controls or the picture; the state goes back at once, the
// filtered picture once the messages already waiting have been taken (a dragged slider sends many).
// A cross-origin isolated page may share memory between threads: it gets the threaded build.
const threaded = self.crossOriginIsolated === true;
const moduleScript = threaded ? "tavrin-threads.js" : "tavrin.js";
importScripts(moduleScript, "tavrin-api.js");

let tavrin = null;
let hasPicture = false;
let slowMs = 0;  // for the tests: a filter made this much slower, so that frames are dropped
let filterPending = false;
let pictureName = "";
const waiting = [];
// Result buffers the page has drawn and given back, to be filled again.
const spare = [];
const SPARE_BUFFERS = 2;

function postState(extra = {}) {
  postMessage({ type: "state", state: tavrin.state(), ...extra });
}

// A clip's frame through the filter: its planes back, beside the filtered ones. `planes` null: the
// last frame again, with settings that changed.
function filterFrame(id, planes) {
  let filtered;
  const started = performance.now();
  try {
    filtered = tavrin.filterClip(planes && new Uint8Array(planes), spare.pop());
  } catch (error) {
    return postMessage({ type: "frame", id, ok: false, message: error.message });
  }
  while (performance.now() - started < slowMs);
  const ms = performance.now() - started;
  const transfer = [filtered.buffer, ...(planes ? [planes] : [])];
  postMessage({ type: "frame", id, ok: true, source: planes, filtered, ms }, transfer);
}

function filterNow() {
  filterPending = false;
  const started = performance.now();
  const rgba = tavrin.filterPicture(spare.pop());
  const ms = performance.now() - started;
  const steps = tavrin.filterTimings();
  postMessage({ type: "result", rgba, ms, split: { ...steps, out: ms - steps.filter - steps.back } }, [rgba.buffer]);
}

function filterSoon() {
  if (!hasPicture || filterPending) return;
  filterPending = true;
  setTimeout(() => filterPending && filterNow(), 0);
}

function handle(m) {
  switch (m.type) {
    case "settings":
      postState({ notes: tavrin.loadSettings(m.pairs), id: m.id });
      return filterSoon();
    case "move":
      tavrin.moveTrack(m.track, m.value);
      postState({ id: m.id });
      return filterSoon();
    case "check":
      tavrin.setCheck(m.check, m.on);
      postState({ id: m.id });
      return filterSoon();
    case "amount":
      tavrin.setAmount(m.amount);
      postState({ id: m.id });
      return filterSoon();
    case "param": {
      const refused = tavrin.setParam(m.name, m.value);
      postState({ id: m.id, ...(refused ? { notes: [refused] } : {}) });
      return filterSoon();
    }
    case "picture": {
      const loaded = tavrin.loadPicture(new Uint8Array(m.bytes), m.name);
      if (!loaded.ok) return postMessage({ type: "picture", ok: false, message: loaded.message, name: m.name });
      hasPicture = true;
      pictureName = m.name;
      const source = tavrin.sourceRgba();
      postMessage({ type: "picture", ...loaded, name: m.name, source }, [source.buffer]);
      return filterSoon();
    }
    case "clip": {
      const opened = tavrin.openClip(m.width, m.height, m.fullRange);
      hasPicture = false;
      filterPending = false;
      return postMessage({ type: "clip", id: m.id, ...opened });
    }
    // A clip's frame, or with no planes the last one again, filtered with the settings as they are.
    case "frame":
      return filterFrame(m.id, m.planes);
    case "slow":
      slowMs = m.ms;
      return;
    case "spare":
      if (spare.length < SPARE_BUFFERS) spare.push(m.buffer);
      return;
    case "png": {
      // The settings that came before the request are the ones it saves.
      if (filterPending) filterNow();
      const png = tavrin.encodePng();
      return postMessage({ type: "png", png, name: pictureName }, [png.buffer]);
    }
  }
}

onmessage = (e) => (tavrin ? handle(e.data) : waiting.push(e.data));

// The threaded build's threads load its script by this address.
TavrinApi.load(createTavrinModule, threaded ? { mainScriptUrlOrBlob: new URL(moduleScript, location.href).href } : {}).then(
  (api) => {
    tavrin = api;
    postMessage({ type: "ready", controls: tavrin.controls(), state: tavrin.state() });
    waiting.splice(0).forEach(handle);
  },
  (error) => postMessage({ type: "failed", message: String(error) }),
);
