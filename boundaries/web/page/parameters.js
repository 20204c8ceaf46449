// The page's switches and numbers, built from the description (description.js): a check box for
// the automatic divisor and for every switch (the editor's check box where it has one, else the
// frei0r parameter itself), then a slider for every number. The preset list, the kernel grid and
// the divisor's field are playground.js's.
(function (root) {
  "use strict";

  const { parameters, checks } = root.TavrinDescription;
  // The page's English words beside a control, by parameter name ("auto": the automatic divisor's
  // check); a parameter with none shows its form. A number's Japanese label, which no control of
  // the editor's holds.
  const WORDS = { auto: "automatic divisor", y: "Y", chroma: "Cb/Cr", vector: "vector rule (off: the integer rule)" };
  const NUMBER_LABELS = { amount: "適用量" };

  const element = (tag, props = {}, ...children) => {
    const e = Object.assign(document.createElement(tag), props);
    e.append(...children);
    return e;
  };
  const english = (text) => element("span", { lang: "en", textContent: text });

  // What the page shows, in its order: { kind: "check" | "switch" | "number", name, ... }.
  const divisor = parameters.find((p) => p.name === "divisor");
  const SHOWN = [
    { kind: "check", name: "auto", check: divisor.check, words: WORDS.auto },
    ...parameters.filter((p) => p.type === "bool").map((p) =>
      p.check !== null ? { kind: "check", name: p.name, check: p.check, words: WORDS[p.name] ?? p.form }
                       : { kind: "switch", name: p.name, words: WORDS[p.name] ?? p.form }),
    ...parameters.filter((p) => p.type === "double").map((p) => ({ kind: "number", name: p.name, min: p.min, max: p.max, default: p.default })),
  ];
  const inputs = new Map();

  // A number's slider is in percent of its range, as Kdenlive's shows the amount.
  const percentOf = (c, value) => ((Number(value) - c.min) / (c.max - c.min)) * 100;
  const valueOf = (c, percent) => c.min + ((c.max - c.min) * percent) / 100;

  // `send(message)`: a change for the worker, as its messages name them.
  function build(container, send) {
    for (const c of SHOWN) {
      if (c.kind === "number") {
        const input = element("input", { id: c.name, type: "range", min: 0, max: 100, step: 1 });
        const text = element("output", { id: `${c.name}-text` });
        text.htmlFor = c.name;
        const label = element("label", { htmlFor: c.name }, `${NUMBER_LABELS[c.name] ?? ""} `, english(c.name));
        container.append(element("div", { className: "row number" }, label, input, text));
        // The amount has a message of its own, which settles it by the core's rule.
        input.addEventListener("input", () => {
          const value = valueOf(c, Number(input.value));
          send(c.name === "amount" ? { type: "amount", amount: value } : { type: "param", name: c.name, value: String(value) });
        });
        inputs.set(c, { input, text });
        showNumber(c, inputs.get(c), c.default, true);
        continue;
      }
      const input = element("input", { id: c.kind === "check" ? `check-${c.check}` : `param-${c.name}`, type: "checkbox" });
      const label = c.kind === "check" ? [element("span", { className: "check-label", textContent: checks[c.check].label }), " "] : [];
      container.append(element("label", { className: "check" }, input, " ", ...label, english(c.words)));
      input.addEventListener("change", () =>
        send(c.kind === "check" ? { type: "check", check: c.check, on: input.checked }
                                : { type: "param", name: c.name, value: input.checked ? "1" : "0" }));
      inputs.set(c, { input });
    }
  }

  // The module's state on the controls; a slider being dragged keeps its place unless `all`.
  function show(state, all) {
    for (const [c, { input, text }] of inputs) {
      if (c.kind === "check") input.checked = state.checks[c.check] !== 0;
      else if (c.kind === "switch") input.checked = state.params[c.name] === "1";
      else showNumber(c, { input, text }, state.params[c.name], all);
    }
  }

  function showNumber(c, { input, text }, value, all) {
    const percent = percentOf(c, value);
    if (document.activeElement !== input || all) input.value = String(Math.round(percent));
    text.textContent = `${Number(percent.toFixed(2))}%`;
  }

  root.TavrinParameters = { build, show };
})(this);
