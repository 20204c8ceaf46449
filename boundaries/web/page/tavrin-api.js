// The module's entries as one small object, shared by the page's worker (importScripts) and by
// Node (require). It copies values in and out of the module's memory and nothing more: every rule
// lives in the module.
(function (root) {
  "use strict";

  function wrap(M) {
    const text = (pointer) => M.UTF8ToString(pointer);

    function withString(s, f) {
      const size = M.lengthBytesUTF8(s) + 1;
      const p = M._malloc(size);
      M.stringToUTF8(s, p, size);
      try {
        return f(p);
      } finally {
        M._free(p);
      }
    }

    function withBytes(bytes, f) {
      const p = M._malloc(Math.max(bytes.length, 1));
      M.HEAPU8.set(bytes, p);
      try {
        return f(p);
      } finally {
        M._free(p);
      }
    }

    // A copy, since the module's memory may grow (and move) on the next call: into `into`, an
    // ArrayBuffer of the picture's size that the caller no longer needs, else a new one. Reusing a
    // buffer spares the allocation, which costs more than the copy itself.
    const copyRgba = (p, into) => {
      const size = 4 * M._tavrin_width() * M._tavrin_height();
      const buffer = into && into.byteLength === size ? into : new ArrayBuffer(size);
      new Uint8Array(buffer).set(M.HEAPU8.subarray(p, p + size));
      return new Uint8ClampedArray(buffer);
    };
    const ints = (p, n) => Array.from(M.HEAP32.subarray(p >> 2, (p >> 2) + n));

    const trackCount = M._tavrin_track_count(), checkCount = M._tavrin_check_count();
    const paramCount = M._tavrin_param_count(), presetCount = M._tavrin_preset_count();

    return {
      // What the controls are: labels and ranges, the presets, the frei0r parameters, the limits,
      // and the threads a frame is filtered on.
      controls() {
        const tracks = [], checks = [], presets = [], params = [];
        for (let i = 0; i < trackCount; ++i)
          tracks.push({ label: text(M._tavrin_track_label(i)), min: M._tavrin_track_min(i), max: M._tavrin_track_max(i) });
        for (let i = 0; i < checkCount; ++i) checks.push({ label: text(M._tavrin_check_label(i)) });
        for (let i = 0; i < presetCount; ++i) presets.push({ name: text(M._tavrin_preset_name(i)) });
        for (let i = 0; i < paramCount; ++i)
          params.push({ name: text(M._tavrin_param_name(i)), bool: M._tavrin_param_is_bool(i) !== 0 });
        return { tracks, checks, presets, params, maxPixels: M._tavrin_max_pixels(), maxFileBytes: M._tavrin_max_file_bytes(),
                 threads: M._tavrin_threads() };
      },

      // The controls and what they stand for: tracks, checks, caption, frei0r values, and which
      // of those a host must be told.
      state() {
        const params = {}, matters = {};
        for (let i = 0; i < paramCount; ++i) {
          const name = text(M._tavrin_param_name(i));
          params[name] = text(M._tavrin_param_text(i));
          matters[name] = M._tavrin_param_matters(i) !== 0;
        }
        return {
          tracks: ints(M._tavrin_tracks(), trackCount),
          checks: ints(M._tavrin_checks(), checkCount),
          caption: text(M._tavrin_caption()),
          params,
          matters,
        };
      },

      moveTrack(track, value) {
        M._tavrin_move_track(track, value);
      },
      setCheck(check, on) {
        M._tavrin_set_check(check, on ? 1 : 0);
      },
      setAmount(amount) {
        M._tavrin_set_amount(amount);
      },
      // A parameter the editor's controls have no place for, by frei0r name: null, or why it was refused.
      setParam(name, value) {
        const ok = withString(name, (n) => withString(value, (v) => M._tavrin_set_param(n, v)));
        return ok ? null : text(M._tavrin_message());
      },

      // Settings by frei0r name, as a URL carries them: [[name, value], ...]. Returns the notes
      // for the ones refused (each keeps its default).
      loadSettings(pairs) {
        const notes = [];
        M._tavrin_settings_begin();
        for (const [name, value] of pairs) {
          const ok = withString(name, (n) => withString(value, (v) => M._tavrin_settings_param(n, v)));
          if (!ok) notes.push(text(M._tavrin_message()));
        }
        M._tavrin_settings_commit();
        return notes;
      },

      // tavrin-host apply's words; the options are set from the defaults and the other words come
      // back in `rest`.
      applyOptions(words) {
        const ok = withString(words.join("\n"), (p) => M._tavrin_apply_options(p)) !== 0;
        const message = text(M._tavrin_message());
        return ok ? { ok, rest: message.split("\n").slice(0, -1) } : { ok, message };
      },

      loadPicture(bytes, name) {
        const ok = withBytes(bytes, (p) => withString(name, (n) => M._tavrin_load_picture(p, bytes.length, n))) !== 0;
        if (!ok) return { ok, message: text(M._tavrin_message()) };
        return { ok, width: M._tavrin_width(), height: M._tavrin_height(), channels: M._tavrin_channels() };
      },
      sourceRgba() {
        return copyRgba(M._tavrin_source_rgba());
      },
      filterPicture(into) {
        const p = M._tavrin_filter_picture();
        if (!p) throw new Error("no picture is open");
        return copyRgba(p, into);
      },
      // The last filterPicture's steps in the module, in ms.
      filterTimings() {
        const [filter, back] = M.HEAPF64.subarray(M._tavrin_filter_timings() >> 3);
        return { filter, back };
      },
      // A clip's frames: width x height in I420, full range or limited. { ok } or { ok, message }.
      openClip(width, height, fullRange) {
        const ok = M._tavrin_open_clip(width, height, fullRange ? 1 : 0) !== 0;
        return ok ? { ok } : { ok, message: text(M._tavrin_message()) };
      },
      // One frame's tight I420 planes (a Uint8Array) through the filter, or the last frame's again
      // when `planes` is null: the filtered planes, in `into` where it has their size. Throws where
      // the frame could not be filtered.
      filterClip(planes, into) {
        const at = M._tavrin_clip_in(), size = M._tavrin_clip_bytes();
        if (!at) throw new Error("no clip is open");
        if (planes) {
          if (planes.length !== size) throw new Error(`a frame of ${planes.length} bytes, not ${size}`);
          M.HEAPU8.set(planes, at);
        }
        const out = M._tavrin_filter_clip_frame();
        if (!out) throw new Error(text(M._tavrin_message()));
        const buffer = into && into.byteLength === size ? into : new ArrayBuffer(size);
        new Uint8Array(buffer).set(M.HEAPU8.subarray(out, out + size));
        return new Uint8Array(buffer);
      },

      encodePng() {
        const sizeAt = M._malloc(4);
        try {
          const p = M._tavrin_encode_png(sizeAt);
          return M.HEAPU8.slice(p, p + M.HEAP32[sizeAt >> 2]);
        } finally {
          M._free(sizeAt);
        }
      },

      // The core alone: `words` (Int16Array, 3 x width x height) filtered with these tracks and
      // checks written straight into the controls.
      processWords(words, width, height, tracks, checks) {
        M.HEAP32.set(tracks, M._tavrin_tracks() >> 2);
        M.HEAP32.set(checks, M._tavrin_checks() >> 2);
        const p = M._malloc(words.byteLength);
        try {
          M.HEAP16.set(words, p >> 1);
          M._tavrin_process_words(p, width, height);
          return M.HEAP16.slice(p >> 1, (p >> 1) + words.length);
        } finally {
          M._free(p);
        }
      },
    };
  }

  // `options` for the module's factory (the threaded build's script address, for its threads).
  const api = { wrap, load: (createModule, options = {}) => createModule(options).then(wrap) };
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.TavrinApi = api;
})(this);
