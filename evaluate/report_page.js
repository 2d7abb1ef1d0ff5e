// evaluate/report_page.js
//
// The fixed script of quillmore-evaluate's report.html. It lays out the page
// from the JSON blocks that evaluate/report_page.cpp writes: "run" (models,
// options, definitions, the summary, storm peaks, the audit, the stations)
// and one block per station and quantity (its series as drawn, the
// scatter's pairs, quantiles, months, storm peaks).
// Views: #summary, #where, #station/<quantity>/<station>, #audit, #definitions.
"use strict";

(() => {
  const run = report.data("run");
  const el = report.element;
  const units = {hs: "m", tp: "s", tm: "s", dir: "°"};
  const titles = {hs: "Significant wave height", tp: "Peak period", tm: "Mean period", dir: "Wave direction"};
  const modelColors = ["#d62728", "#2a8c4a", "#7a4bb0", "#e07b00", "#17becf", "#8c564b"];
  const obsColor = "#1f63b4";
  const statistics = [
    // better: how a value ranks from good (1) to bad (0) within a column
    {key: "bias", title: "mean(m − o); best 0", better: (v, lo, hi) => 1 - Math.abs(v) / Math.max(Math.abs(lo), Math.abs(hi), 1e-12)},
    {key: "rmse", title: "√mean((m − o)²); best 0", better: (v, lo, hi) => (hi > lo ? (hi - v) / (hi - lo) : 1)},
    {key: "si", title: "urmse / mean|o|; best 0", better: (v, lo, hi) => (hi > lo ? (hi - v) / (hi - lo) : 1)},
    {key: "cc", title: "Pearson correlation; best 1", better: (v, lo, hi) => (hi > lo ? (v - lo) / (hi - lo) : 1)},
  ];
  const views = {};
  for (const name of ["summary", "where", "station", "audit", "definitions"])
    views[name] = document.getElementById(`view-${name}`);
  const modelName = (k) => run.models[k].name;
  const modelColor = (k) => modelColors[k % modelColors.length];
  const unitOf = (q) => units[q] || "";
  const quantityTitle = (q) => (titles[q] ? `${titles[q]} (${q})` : q);
  const stationLink = (q, id) => `#station/${encodeURIComponent(q)}/${encodeURIComponent(id)}`;
  const stationsOf = (q) => run.stations.filter((s) => s.quantity === q);
  const findStation = (q, id) => run.stations.find((s) => s.quantity === q && s.station === id);
  const plural = (n, word) => `${report.numberText(n)} ${word}${n === 1 ? "" : "s"}`;
  document.getElementById("run-models").textContent =
    `${run.models.map((m) => m.name).join(", ")} against the observations`;

  const card = (title, ...children) =>
    el("div", {class: "report-card"}, title ? el("h2", {text: title}) : null, ...children);
  const note = (text) => el("p", {class: "report-note", text});
  const picker = (label, options, value, onChange) => {
    const select = el("select", {"aria-label": label});
    for (const [v, text] of options) select.append(el("option", {value: v, text}));
    select.value = value;
    select.addEventListener("change", () => onChange(select.value));
    return el("span", {}, el("label", {text: label}), select);
  };
  // A number to a few significant digits; what rounding leaves of a zero is 0.
  const fixed = (v, digits = 3) => (v === null || v === undefined ? "" :
    Math.abs(v) < 1e-9 ? "0" : Number(v.toPrecision(digits)).toString());
  // Both axes of a model-against-observed plot: one extent, a little room.
  const square = (lo, hi) => {
    const room = (hi - lo || Math.abs(hi) || 1) * 0.05;
    return [lo - room, hi + room];
  };
  const shadeScale = (among = "within each column") => el("div", {class: "shade-scale"}, el("span", {text: "good"}),
    el("i", {style: `background:linear-gradient(to right, ${report.shade(1)}, ${report.shade(0.5)}, ${report.shade(0)})`}),
    el("span", {text: `bad, ${among} (bias by its size; cc: larger is better)`}));

  // Shares from good (1) to bad (0) of each statistic's column of the rows.
  function shares(rows, column, stat) {
    const values = rows.map((r) => r[column]).filter((v) => v !== null);
    const lo = Math.min(...values), hi = Math.max(...values);
    return (v) => (v === null ? null : stat.better(v, lo, hi));
  }

  // ---- Summary -----------------------------------------------------------------
  let summaryModel = "all";
  function showSummary() {
    const parts = [el("h2", {class: "report-title", text: "Summary"})];
    if (run.models.length > 1) {
      parts.push(el("div", {class: "pickers"}, picker("Model",
        [["all", "all models"], ...run.models.map((m, k) => [String(k), m.name])], summaryModel,
        (v) => { summaryModel = v; route(); })));
    }
    for (const q of run.quantities) {
      const rows = run.summary.filter((r) => r[0] === q && (summaryModel === "all" || r[2] === Number(summaryModel)))
        .map((r) => [r[1], modelName(r[2]), r[3], r[4], r[5], r[6], r[7]]);
      if (rows.length === 0) continue;
      const box = el("div", {class: "report-scroll summary-table", "data-quantity": q});
      const shading = statistics.map((stat, i) => shares(rows, 3 + i, stat));
      report.table(box, {
        columns: [{name: "station", type: "text"}, {name: "model", type: "text"},
          {name: "n", type: "number", title: "pairs"},
          ...statistics.map((s) => ({name: s.key, type: "number", title: s.title}))],
        rows,
        rowAttributes: (row) => ({class: row[0] === "ALL" ? "pool" : null, "data-station": row[0]}),
        cell: (td, value, row, i) => {
          if (i === 0) {
            if (value === "ALL") td.append(el("span", {text: "ALL", title: "every station's pairs pooled"}));
            else td.append(el("a", {href: stationLink(q, value), text: value}));
            return true;
          }
          if (i < 3) return false;
          td.textContent = fixed(value, 4);
          const share = shading[i - 3](value);
          if (share !== null) td.style.background = report.shade(share);
          return true;
        },
      });
      parts.push(card(`${quantityTitle(q)}${unitOf(q) ? `, ${unitOf(q)}` : ""}`,
        note("Over the whole window. Click a header to sort by it, a station to see its panel."), box, shadeScale()));
    }
    const peaks = run.peaks.filter((p) => summaryModel === "all" || p[1] === Number(summaryModel));
    if (peaks.length > 0) {
      const box = el("div", {class: "report-scroll", id: "peak-summary"});
      report.table(box, {
        columns: [{name: "station", type: "text"}, {name: "model", type: "text"},
          {name: "storms", type: "number"}, {name: "mean ratio", type: "number", title: "model peak / observed peak; best 1"},
          {name: "mean |lag| (h)", type: "number", title: "model peak time − observed peak time; best 0"}],
        rows: peaks.map((p) => [p[0], modelName(p[1]), p[2], p[3], p[4]]),
        cell: (td, value, row, i) => {
          if (i !== 3 && i !== 4) return false;
          td.textContent = fixed(value, 4);
          return true;
        },
      });
      parts.push(card("Storm peaks (hs)", note("Observed storm peaks above each station's threshold, and the " +
        "largest model value within 12 h of each."), box));
    }
    views.summary.replaceChildren(...parts);
  }

  // ---- Where -------------------------------------------------------------------------
  const where = {quantity: run.quantities[0], model: 0, statistic: "rmse"};
  function showWhere() {
    const q = where.quantity;
    const stat = statistics.find((s) => s.key === where.statistic);
    const column = 4 + statistics.indexOf(stat);
    const rows = run.summary.filter((r) => r[0] === q && r[2] === where.model && r[1] !== "ALL");
    const value = new Map(rows.map((r) => [r[1], r[column]]));
    const share = shares(rows.map((r) => [r[column]]), 0, stat);
    const placed = stationsOf(q).filter((s) => s.latitude !== null && s.longitude !== null);
    const pickers = el("div", {class: "pickers"},
      picker("Quantity", run.quantities.map((x) => [x, x]), q, (v) => { where.quantity = v; route(); }),
      run.models.length > 1 ? picker("Model", run.models.map((m, k) => [String(k), m.name]), String(where.model),
        (v) => { where.model = Number(v); route(); }) : null,
      picker("Colour by", statistics.map((s) => [s.key, s.key]), stat.key, (v) => { where.statistic = v; route(); }));
    const box = el("div", {class: "report-chart", id: "where-plot"});
    views.where.replaceChildren(el("h2", {class: "report-title", text: "Where"}), pickers,
      card(null, note("The observation stations by longitude and latitude, coloured by the statistic " +
        "(grey: no pair). Point at a station to see its value; click it to open its panel."), box,
      shadeScale("among the stations")));
    report.scatter(box, {
      x: placed.map((s) => s.longitude), y: placed.map((s) => s.latitude),
      texts: placed.map((s) => `${s.station}  ${stat.key} ${fixed(value.get(s.station), 4) || "none"}`),
      names: placed.map((s) => s.station), sameScale: true, label: "stations",
      colors: placed.map((s) => {
        const v = value.has(s.station) ? share(value.get(s.station)) : null;
        return v === null ? "#c3cad3" : report.shade(v);
      }),
      xLabel: "longitude (°)", yLabel: "latitude (°)",
      height: Math.max(360, Math.min(640, window.innerHeight - 240)),
      onClick: (i) => { location.hash = stationLink(q, placed[i].station); },
    });
  }

  // ---- A station's panel ---------------------------------------------------------------
  function showStation(q, id) {
    const entry = findStation(q, id) || stationsOf(q)[0] || run.stations[0];
    if (!entry) {
      views.station.replaceChildren(el("h2", {class: "report-title", text: "Stations"}),
        card(null, el("p", {text: "No station was compared."})));
      return "station";
    }
    q = entry.quantity;
    const s = report.data(entry.block);
    // Times come as steps (from base, then from the one before), a
    // scatter's values as steps of its grid.
    const times = (steps) => {
      let t = s.base;
      return steps.map((d) => (t += d));
    };
    s.obs.t = times(s.obs.t);
    for (const m of s.models) {
      m.t = times(m.t);
      m.so = m.so.map((k) => m.grid[0] + k * m.grid[1]);
      m.sm = m.sm.map((k) => m.grid[0] + k * m.grid[1]);
    }
    const unit = unitOf(q);
    const pickers = el("div", {class: "pickers"},
      picker("Quantity", run.quantities.map((x) => [x, x]), q, (v) => {
        location.hash = stationLink(v, (findStation(v, s.station) || stationsOf(v)[0]).station);
      }),
      picker("Station", stationsOf(q).map((x) => [x.station, x.station]), s.station,
        (v) => { location.hash = stationLink(q, v); }));
    const matched = s.models.map((m) => `${modelName(m.model)}: ${m.model_station || "no model station"}, ` +
      plural(m.n, "pair"));
    views.station.replaceChildren(pickers,
      el("h2", {class: "report-title", id: "station-title", text: `Station ${s.station}`},
        el("small", {text: `${quantityTitle(q)} · ${matched.join(" · ")}`})));

    // The time series: observations as points, models as lines, storm peaks marked.
    const at = (t) => t + s.base;
    const lines = [{label: "observed", times: s.obs.t, values: s.obs.v, color: obsColor, dots: true}];
    const marks = [];
    s.models.forEach((m) => {
      // Directions as points too: a line would cross the chart where they wrap.
      lines.push({label: modelName(m.model), times: m.t, values: m.v, color: modelColor(m.model),
        dots: s.circular});
    });
    const observedPeaks = new Map();
    s.models.forEach((m) => {
      for (const p of m.peaks) observedPeaks.set(p[0], p[1]);
      const modelPeaks = m.peaks.filter((p) => p[2] !== null);
      if (modelPeaks.length > 0) {
        marks.push({label: `${modelName(m.model)} peak`, color: modelColor(m.model), shape: "diamond",
          times: modelPeaks.map((p) => at(p[2])), values: modelPeaks.map((p) => p[3]),
          texts: modelPeaks.map((p) => `${modelName(m.model)} peak ${p[3]} ${unit} (observed ${p[1]} at ${report.timeText(at(p[0]))})`)});
      }
    });
    if (observedPeaks.size > 0) {
      const times = [...observedPeaks.keys()].sort((a, b) => a - b);
      marks.unshift({label: "observed peak", color: "#15283d", shape: "triangle",
        times: times.map(at), values: times.map((t) => observedPeaks.get(t)),
        texts: times.map((t) => `observed storm peak ${observedPeaks.get(t)} ${unit}`)});
    }
    const ends = lines.flatMap((l) => (l.times.length > 0 ? [l.times[0], l.times[l.times.length - 1]] : []));
    const range = ends.length > 0 ? [Math.min(...ends), Math.max(...ends)] : null;
    const seriesBox = el("div", {class: "report-chart", id: "chart-series"});
    views.station.append(card("Time series", el("div", {class: "report-key"},
      el("span", {text: "● observed", style: `color:${obsColor}`}),
      ...s.models.map((m) => el("span", {text: `${s.circular ? "●" : "—"} ${modelName(m.model)}`,
        style: `color:${modelColor(m.model)}`})),
      marks.length > 0 ? el("span", {text: "▲ observed storm peak, ◆ the model's peak within 12 h"}) : null,
      el("span", {text: "Drag to zoom, double-click to see everything; gaps stay gaps."})), seriesBox));
    report.timeChart(seriesBox, {
      lines, marks, unit, group: "station", range, height: 260,
      valueRange: s.circular ? [-10, 370] : undefined,
      valueTicks: s.circular ? [0, 90, 180, 270, 360] : undefined,
    });

    // Per model: the scatter and the Q–Q plot, or the residuals of a direction.
    // The cards are laid out first, so that each chart takes its card's width.
    const grid = el("div", {class: "report-grid pair-grid"});
    views.station.append(grid);
    const drawLater = [];
    s.models.forEach((m) => {
      const name = modelName(m.model);
      const color = modelColor(m.model);
      const lo = Math.min(...m.so, ...m.sm), hi = Math.max(...m.so, ...m.sm);
      const scatterBox = el("div", {class: "report-chart", id: `scatter-${m.model}`});
      const sampled = m.so.length < m.n ? `${report.numberText(m.so.length)} of ${plural(m.n, "pair")} drawn` : plural(m.n, "pair");
      grid.append(card(`${name} against the observations`, note(`${sampled}; the statistics use every pair.`), scatterBox));
      const scatterLines = [];
      if (m.so.length > 0) {
        scatterLines.push({label: "1:1", x: [lo, hi], y: [lo, hi], color: "#6b7785"});
        if (m.slope !== null && m.intercept !== null)
          scatterLines.push({label: `fit m = ${fixed(m.slope)}·o ${m.intercept < 0 ? "−" : "+"} ${fixed(Math.abs(m.intercept))}`,
            x: [lo, hi], y: [m.slope * lo + m.intercept, m.slope * hi + m.intercept], color: "#15283d"});
      }
      drawLater.push(() => report.scatter(scatterBox, {
        x: m.so, y: m.sm, texts: m.so.map((o, i) => `observed ${fixed(o, 4)}, ${name} ${fixed(m.sm[i], 4)} ${unit}`),
        color: color + "99", size: 2, label: "pairs", lines: scatterLines, height: 340,
        xLabel: `observed (${unit})`, yLabel: `${name} (${unit})`,
        range: m.so.length > 0 ? square(lo, hi) : undefined,
      }));
      if (!s.circular) {
        const qqBox = el("div", {class: "report-chart", id: `qq-${m.model}`});
        grid.append(card(`Quantiles, ${name}`, note("Percentiles 1 to 99 of every pair, model against observed."), qqBox));
        const qlo = Math.min(...m.qo, ...m.qm), qhi = Math.max(...m.qo, ...m.qm);
        drawLater.push(() => report.scatter(qqBox, {
          x: m.qo, y: m.qm, texts: m.qo.map((o, i) => `p${i + 1}: observed ${o}, ${name} ${m.qm[i]} ${unit}`),
          color, size: 3, label: "percentiles", height: 340,
          range: m.qo.length > 0 ? square(qlo, qhi) : undefined,
          lines: m.qo.length > 0 ? [{label: "1:1", x: [qlo, qhi], y: [qlo, qhi], color: "#6b7785"}] : [],
          xLabel: `observed (${unit})`, yLabel: `${name} (${unit})`,
        }));
      } else {
        const histogramBox = el("div", {class: "report-chart", id: `residuals-${m.model}`});
        grid.append(card(`Residuals, ${name}`, note("Model − observed, wrapped into (−180°, 180°], in bins of 10°."),
          histogramBox));
        drawLater.push(() => report.bars(histogramBox, {
          labels: m.bins.map((_, i) => `${-175 + i * 10}°`),
          series: [{label: "pairs", values: m.bins, color}], unit: "pairs", height: 340, xLabel: "residual",
        }));
      }
    });
    drawLater.forEach((draw) => draw());

    // Monthly bias and RMSE of every model.
    const months = [...new Set(s.models.flatMap((m) => m.months.map((x) => x[0])))].sort();
    if (months.length > 0) {
      const monthlyBox = el("div", {class: "report-chart", id: "chart-monthly"});
      views.station.append(card("By month", note(`Bias and RMSE of each calendar month with pairs, ${unit}.`), monthlyBox));
      const series = [];
      s.models.forEach((m) => {
        const byMonth = new Map(m.months.map((x) => [x[0], x]));
        const pick = (k) => months.map((x) => (byMonth.has(x) ? byMonth.get(x)[k] : null));
        series.push({label: `${modelName(m.model)} bias`, values: pick(2), color: modelColor(m.model) + "88"});
        series.push({label: `${modelName(m.model)} rmse`, values: pick(3), color: modelColor(m.model)});
      });
      report.bars(monthlyBox, {labels: months, series, unit, height: 240, xLabel: "month"});
    }
    return `station/${q}/${s.station}`;
  }

  // ---- The audit ----------------------------------------------------------------------------
  const auditColumns = ["model", "quantity", "station", "model station", "matched by", "distance (km)",
    "read", "missing", "duplicates", "outside span", "in gap", "below dir-min-hs", "paired"];
  const reasons = [[7, "missing"], [8, "duplicates"], [9, "outside the model's span"], [10, "in a model gap"],
    [11, "below --dir-min-hs"]];
  function showAudit() {
    const rows = run.audit.map((a) => [modelName(a[0]), ...a.slice(1)]);
    const box = el("div", {class: "report-scroll", id: "audit-table"});
    report.table(box, {
      columns: auditColumns.map((name, i) => ({name, type: i === 5 || i >= 6 ? "number" : "text"})),
      rows,
      cell: (td, value, row, i) => {
        if (i !== 5) return false;
        td.textContent = fixed(value, 4);
        return true;
      },
    });
    const unpaired = rows.filter((r) => r[2] !== "" && r[12] === 0).map((r) => {
      const why = r[4] === "none" ? "no model station matched" :
        reasons.filter(([k]) => r[k] > 0).map(([k, text]) => `${report.numberText(r[k])} ${text}`).join(", ") ||
        "no observation";
      return [r[2], r[0], r[1], why];
    });
    const byPosition = rows.filter((r) => r[4] === "position").map((r) => [r[2], r[3], r[0], r[1], r[5]]);
    const nothing = rows.filter((r) => r[4] === "none")
      .map((r) => [r[2] === "" ? r[3] : r[2], r[2] === "" ? `model ${r[0]}` : "observations", r[0], r[1]]);
    const small = (id, columns, data) => {
      const b = el("div", {class: "report-scroll", id});
      if (data.length === 0) b.append(note("None."));
      else report.table(b, {columns, rows: data, cell: (td, value, row, i) => {
        if (columns[i].name !== "distance (km)") return false;
        td.textContent = fixed(value, 4);
        return true;
      }});
      return b;
    };
    views.audit.replaceChildren(el("h2", {class: "report-title", text: "Audit"}),
      card("Stations with no pair", small("no-pairs", [{name: "station"}, {name: "model"}, {name: "quantity"},
        {name: "why"}], unpaired)),
      card("Stations matched by position", small("by-position", [{name: "station"}, {name: "model station"},
        {name: "model"}, {name: "quantity"}, {name: "distance (km)", type: "number"}], byPosition)),
      card("Stations that matched nothing", small("matched-nothing", [{name: "station"}, {name: "side"},
        {name: "model"}, {name: "quantity"}], nothing)),
      card("Where every observation went", note("Per model, quantity and station: read = missing + duplicates + " +
        "outside span + in gap + below dir-min-hs + paired. As pairs-audit.csv."), box));
  }

  // ---- Definitions ---------------------------------------------------------------------------
  function showDefinitions() {
    const definitions = el("table", {class: "report-table definitions"},
      el("thead", {}, el("tr", {}, ...["statistic", "definition", "range", "best"].map((t) => el("th", {text: t})))),
      el("tbody", {}, ...run.definitions.map((d) => el("tr", {},
        el("td", {class: "report-mono", text: d[0]}), el("td", {text: d[1]}), el("td", {text: d[2]}), el("td", {text: d[3]})))));
    const options = el("dl", {class: "report-facts"});
    for (const [k, v] of run.options) options.append(el("dt", {class: "report-mono", text: k}), el("dd", {text: v}));
    const models = el("dl", {class: "report-facts"});
    for (const m of run.models)
      models.append(el("dt", {text: m.name}), el("dd", {}, el("code", {text: m.paths.join(" ")}), el("br"),
        `directions: ${m.convention}`));
    views.definitions.replaceChildren(el("h2", {class: "report-title", text: "Definitions"}),
      card("Statistics", note("With n pairs of o (observed) and m (model). For directions the residual is " +
        "r = m − o wrapped into (−180, 180]. A statistic whose formula would divide by zero is left empty."), definitions),
      card("Pairing", el("p", {text: "Stations pair by name (case-blind, a leading NDBC_ or NDBC set aside), " +
        "else with the nearest model station within --match-km. " + run.pairing}), options),
      card("Models", models));
  }

  // ---- Views ---------------------------------------------------------------------------------
  function route() {
    const parts = location.hash.replace(/^#/, "").split("/").map(decodeURIComponent);
    let name = parts[0];
    if (!(name in views)) name = "summary";
    const view = report.beginView();
    for (const [k, v] of Object.entries(views)) v.hidden = k !== name;
    document.querySelectorAll("header nav a").forEach((a) =>
      a.dataset.view === name ? a.setAttribute("aria-current", "page") : a.removeAttribute("aria-current"));
    let ready = name;
    if (name === "summary") showSummary();
    if (name === "where") showWhere();
    if (name === "station") ready = showStation(parts[1] || run.quantities[0], parts.slice(2).join("/"));
    if (name === "audit") showAudit();
    if (name === "definitions") showDefinitions();
    report.endView(view, ready);
    window.scrollTo(0, 0);
  }
  window.addEventListener("hashchange", route);
  route();
})();
