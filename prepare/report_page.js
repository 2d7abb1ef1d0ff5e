// prepare/report_page.js
//
// The fixed script of quillmore-prepare's report.html. It lays out the page
// from the JSON blocks that prepare/report_page.cpp writes: "run" (the run,
// the station table, the stations not listed) and one block per listed
// station (its series as drawn, marks, spans, coverage, files and counts).
// Views: #summary, #where, #station/<id>.
"use strict";

(() => {
  const run = report.data("run");
  const el = report.element;
  const quantities = [
    {key: "hs", title: "Significant wave height (hs)", unit: "m", color: "#1f63b4"},
    {key: "tp", title: "Peak period (tp)", unit: "s", color: "#2a8c4a"},
    {key: "tm", title: "Mean period (tm)", unit: "s", color: "#7a4bb0"},
    {key: "dir", title: "Mean wave direction (dir)", unit: "deg", color: "#a0622a", dots: true},
  ];
  const markStyles = {
    masked: {color: "#d62728", shape: "cross", label: "masked"},
    flagged: {color: "#e07b00", shape: "triangle", label: "flagged"},
    kept: {color: "#6b7785", shape: "ring", label: "found, kept"},
  };
  const spanStyle = {color: "rgba(214, 39, 40, .75)", fill: "rgba(214, 39, 40, .10)"};
  const views = {
    summary: document.getElementById("view-summary"),
    where: document.getElementById("view-where"),
    station: document.getElementById("view-station"),
  };
  const stationLink = (id) => `#station/${encodeURIComponent(id)}`;
  const byId = new Map(run.stations.map((s) => [s.id, s]));
  document.getElementById("run-time").textContent = `run ${run.time}`;

  const card = (title, ...children) =>
    el("div", {class: "report-card"}, title ? el("h2", {text: title}) : null, ...children);
  const facts = (pairs) => {
    const dl = el("dl", {class: "report-facts"});
    for (const [k, v] of pairs) dl.append(el("dt", {text: k}), el("dd", {}, v));
    return dl;
  };
  const degreesText = (v, positive, negative) =>
    v === null ? "" : `${Math.abs(v).toFixed(3)}°${v < 0 ? negative : positive}`;

  // ---- Summary -----------------------------------------------------------------
  function buildSummary() {
    const inputs = el("details", {},
      el("summary", {text: `${run.inputs.length} input${run.inputs.length === 1 ? "" : "s"}`}),
      el("ul", {class: "report-mono"}, ...run.inputs.map((i) => el("li", {text: i}))));
    const runCard = card("The run", facts([
      ["time (UTC)", run.time],
      ["command line", el("code", {text: run.command_line})],
      ["inputs read", inputs],
      ["window", run.window],
      ["quality control", run.qc_mode],
      ["stations", `${run.stations.length} listed, ${run.unlisted.length} with nothing to write`],
    ]));
    const tableBox = el("div", {class: "report-scroll"});
    report.table(tableBox, {
      columns: run.columns,
      rows: run.rows,
      rowAttributes: (row) => ({"data-href": stationLink(row[0]), "data-station": row[0]}),
      cell: (td, value, row, i) => {
        if (i === 0) {
          td.append(el("a", {href: stationLink(value), text: value}));
          return true;
        }
        if (run.columns[i].name === "latitude") td.textContent = degreesText(value, "N", "S");
        else if (run.columns[i].name === "longitude") td.textContent = degreesText(value, "E", "W");
        else return false;
        return true;
      },
    });
    tableBox.addEventListener("click", (e) => {
      const tr = e.target.closest("tr[data-href]");
      if (tr && !e.target.closest("a")) location.hash = tr.dataset.href;
    });
    const stationsCard = card("Stations", el("p", {class: "report-note",
      text: "One row per station in the catalogue. Click a header to sort by it, a row to see the station."}), tableBox);
    views.summary.append(el("h2", {class: "report-title", text: "Summary"}), runCard, stationsCard);
    if (run.unlisted.length > 0) {
      const box = el("div", {class: "report-scroll", id: "unlisted"});
      report.table(box, {
        columns: [{name: "station", type: "text"}, {name: "records read", type: "number"},
          {name: "why nothing was written", type: "text"}],
        rows: run.unlisted.map((u) => [u.id, u.read, u.reason]),
      });
      views.summary.append(card("Stations with nothing to write", box));
    }
  }

  // ---- Where ---------------------------------------------------------------------
  function showWhere() {
    const placed = run.stations.filter((s) => s.latitude !== null && s.longitude !== null);
    const box = el("div", {class: "report-chart", id: "where-plot"});
    views.where.replaceChildren(el("h2", {class: "report-title", text: "Where"}),
      card(null, el("p", {class: "report-note",
        text: `${placed.length} of ${run.stations.length} stations by longitude and latitude. ` +
          "Point at a station to see its id; click it to open its panel."}), box));
    report.scatter(box, {
      x: placed.map((s) => s.longitude), y: placed.map((s) => s.latitude),
      texts: placed.map((s) => `${s.id}  ${degreesText(s.latitude, "N", "S")} ${degreesText(s.longitude, "E", "W")}`),
      names: placed.map((s) => s.id), sameScale: true,
      color: "#1f63b4", label: "stations", xLabel: "longitude (°)", yLabel: "latitude (°)",
      height: Math.max(360, Math.min(640, window.innerHeight - 200)),
      onClick: (i) => { location.hash = stationLink(placed[i].id); },
    });
  }

  // ---- A station's panel -------------------------------------------------------------
  function showStation(id) {
    const picker = el("select", {"aria-label": "station"});
    for (const s of run.stations) picker.append(el("option", {value: s.id, text: s.id}));
    picker.addEventListener("change", () => { location.hash = stationLink(picker.value); });
    const pick = el("div", {class: "station-pick"}, el("label", {text: "Station"}), picker);
    const entry = byId.get(id) || run.stations[0];
    if (!entry) {
      views.station.replaceChildren(el("h2", {class: "report-title", text: "Stations"}),
        card(null, el("p", {text: "No station was written."})));
      return;
    }
    picker.value = entry.id;
    const s = report.data(entry.block);
    const times = s.t.map((t) => t + s.base);
    // The shared time axis: from the first drawn time or mark to the last.
    const ends = [times[0], times[times.length - 1], ...s.marks.t.map((t) => t + s.base)]
      .filter((t) => t !== undefined);
    const range = ends.length > 0 ? [Math.min(...ends), Math.max(...ends)] : null;
    const chartsCard = card(null);
    chartsCard.append(el("div", {class: "report-key"},
      el("span", {text: "× masked: left out of the files (the check on hover)", style: "color:#d62728"}),
      el("span", {text: "▲ flagged: written, marked doubtful", style: "color:#e07b00"}),
      // Runs of 24 masked values or more come as spans, and so do short
      // ones past a station's first 2,000 marks.
      s.spans.length > 0 ? el("span", {text: "▮ a run of masked values (their count on hover)",
        style: "color:#b03030"}) : null,
      el("span", {text: "Drag to zoom, double-click to see everything; gaps stay gaps."})));
    const position = entry.latitude !== null && entry.longitude !== null
      ? `${degreesText(entry.latitude, "N", "S")} ${degreesText(entry.longitude, "E", "W")}` : "position unknown";
    views.station.replaceChildren(pick,
      el("h2", {class: "report-title", id: "station-title", text: `Station ${s.id}`},
        el("small", {text: `${position} · ${s.first} to ${s.last} UTC`})),
      chartsCard);

    quantities.forEach((q, k) => {
      const box = el("div", {class: "report-chart", id: `chart-${q.key}`, "data-quantity": q.key});
      chartsCard.append(el("h3", {text: `${q.title}, ${q.unit}`}), box);
      const marks = [];
      for (const action of Object.keys(markStyles)) {
        const m = {times: [], values: [], texts: []};
        s.marks.q.forEach((mq, i) => {
          if (mq !== k || s.names[s.marks.action[i]] !== action) return;
          const value = parseFloat(s.marks.value[i]);
          if (!Number.isFinite(value)) return;
          m.times.push(s.marks.t[i] + s.base);
          m.values.push(value);
          m.texts.push(`${q.key} ${s.marks.value[i]} ${action} by ${s.names[s.marks.check[i]]}`);
        });
        if (m.times.length > 0) marks.push({...m, ...markStyles[action]});
      }
      const spans = s.spans.filter((p) => p[2] === k).map((p) => ({
        from: p[0] + s.base, to: p[1] + s.base, ...spanStyle,
        labels: [`${report.numberText(p[4])} masked by ${s.names[p[3]]}`, `${report.numberText(p[4])} masked`,
          report.numberText(p[4])],
        text: `${report.numberText(p[4])} ${q.key} values masked by ${s.names[p[3]]}, ` +
          `${report.timeText(p[0] + s.base)} to ${report.timeText(p[1] + s.base)}`,
      }));
      report.timeChart(box, {
        lines: [{label: q.key, times, values: s.values[q.key], color: q.color, dots: q.dots}],
        marks, spans, unit: q.unit, group: "station", range, height: 170,
        valueRange: q.key === "dir" ? [-10, 370] : undefined,
        valueTicks: q.key === "dir" ? [0, 90, 180, 270, 360] : undefined,
      });
    });

    const coverage = coverageStrip(s.coverage);
    const files = el("table", {class: "report-table"},
      el("thead", {}, el("tr", {}, el("th", {text: "file"}), el("th", {text: "layout"}))),
      el("tbody", {}, ...s.files.map((f) => el("tr", {},
        el("td", {class: "report-mono", text: f[0]}), el("td", {text: f[1]})))));
    const counts = el("table", {class: "report-table", id: "station-counts"},
      el("tbody", {}, ...s.counts.map((c) => el("tr", {},
        el("td", {text: c[0]}), el("td", {class: "number", text: report.numberText(c[1])})))));
    views.station.append(el("div", {class: "report-grid"},
      card("Coverage", el("p", {class: "report-note", text: "Share of the hours of each month with an hs value."}),
        coverage),
      card("Position and files", facts([["latitude", s.latitude || "unknown"],
        ["longitude", s.longitude || "unknown"]]), el("div", {class: "report-scroll"}, files)),
      card("Counts", counts)));
  }

  function coverageStrip(months) {
    if (months.length === 0) return el("p", {class: "report-note", text: "No hs value."});
    const share = new Map(months.map(([m, v]) => [m, v]));
    const first = Math.floor(months[0][0] / 100), last = Math.floor(months[months.length - 1][0] / 100);
    const names = ["J", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"];
    const head = el("tr", {}, el("th"), ...names.map((n) => el("th", {text: n})));
    const body = el("tbody");
    for (let y = first; y <= last; y++) {
      const tr = el("tr", {}, el("th", {text: String(y)}));
      for (let m = 1; m <= 12; m++) {
        const v = share.get(y * 100 + m);
        const label = `${y}-${String(m).padStart(2, "0")}`;
        tr.append(v === undefined
          ? el("td", {class: "none", title: `${label}: no record`})
          : el("td", {title: `${label}: ${(v * 100).toFixed(1)}% of hours with hs`,
            style: `background:${report.shade(v)}`}));
      }
      body.append(tr);
    }
    const scale = el("div", {class: "coverage-scale"}, el("span", {text: "0%"}),
      el("i", {style: `background:linear-gradient(to right, ${report.shade(0)}, ${report.shade(0.5)}, ${report.shade(1)})`}),
      el("span", {text: "100%"}), el("span", {text: " · grey: no record that month"}));
    return el("div", {class: "report-scroll"},
      el("table", {class: "coverage", id: "coverage"}, el("thead", {}, head), body), scale);
  }

  // ---- Views ------------------------------------------------------------------------
  function route() {
    const hash = decodeURIComponent(location.hash.replace(/^#/, ""));
    let name = hash.split("/")[0];
    if (!(name in views)) name = "summary";
    const view = report.beginView();
    for (const [k, v] of Object.entries(views)) v.hidden = k !== name;
    document.querySelectorAll("header nav a").forEach((a) =>
      a.dataset.view === name ? a.setAttribute("aria-current", "page") : a.removeAttribute("aria-current"));
    let ready = name;
    if (name === "where") showWhere();
    if (name === "station") {
      const id = hash.slice("station/".length);
      showStation(id);
      ready = `station/${(byId.get(id) || run.stations[0] || {id: ""}).id}`;
    }
    report.endView(view, ready);
    window.scrollTo(0, 0);
  }
  buildSummary();
  window.addEventListener("hashchange", route);
  route();
})();
