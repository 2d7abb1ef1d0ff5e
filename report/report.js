// report/report.js
//
// The pieces every report page uses, on top of uPlot: data from the page's
// JSON blocks, sortable tables, time charts that share one zoomable time
// axis, x-y scatters, bar charts (and histograms), and the `data-ready` mark on <body> once the charts of
// the shown view are drawn. Nothing here knows what a page is about; the
// page's own fixed script puts the pieces together.
//
// Times given to the charts are minutes since 1970-01-01 00:00 UTC, and are
// shown in UTC.
"use strict";

const report = (() => {
  const data = (id) => JSON.parse(document.getElementById(id).textContent);

  const element = (tag, attributes, ...children) => {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attributes || {})) {
      if (v === undefined || v === null) continue;
      if (k === "text") e.textContent = v;
      else if (k === "class") e.className = v;
      else e.setAttribute(k, v);
    }
    for (const c of children) if (c !== null && c !== undefined) e.append(c);
    return e;
  };

  const pad = (n) => String(n).padStart(2, "0");
  // "YYYY-MM-DD hh:mm" of minutes since 1970, UTC.
  const timeText = (minutes) => {
    const d = new Date(minutes * 60000);
    return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ` +
      `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;
  };
  const numberText = (v) => (typeof v === "number" ? v.toLocaleString("en-US") : String(v));

  // A colour from `low` (0) to `high` (1) through `middle`, for shading cells.
  const shade = (share, low = [215, 48, 39], middle = [254, 224, 139], high = [26, 152, 80]) => {
    const s = Math.max(0, Math.min(1, share));
    const [a, b, t] = s < 0.5 ? [low, middle, s * 2] : [middle, high, s * 2 - 1];
    const c = a.map((x, i) => Math.round(x + (b[i] - x) * t));
    return `rgb(${c[0]},${c[1]},${c[2]})`;
  };

  // ---- Sortable tables ----------------------------------------------------
  // setup: {columns: [{name, type: "number" | "text", title}], rows: [[...]],
  //        cell(td, value, row, column): true when it filled the cell itself,
  //        rowAttributes(row) for each <tr>}.
  // A click on a header sorts by that column (again: the other way); numbers
  // sort as numbers, empty cells last.
  function table(parent, setup) {
    const head = element("tr");
    const body = element("tbody");
    const t = element("table", {class: "report-table"}, element("thead", {}, head), body);
    setup.columns.forEach((c, i) => {
      const th = element("th", {
        text: c.name, title: c.title, scope: "col", "data-type": c.type || "text",
        class: c.type === "number" ? "number" : null,
      });
      th.addEventListener("click", () => sortBy(i));
      head.append(th);
    });
    const rows = setup.rows.map((row, r) => {
      const tr = element("tr", setup.rowAttributes ? setup.rowAttributes(row, r) : {});
      setup.columns.forEach((c, i) => {
        const td = element("td", {class: c.type === "number" ? "number" : null});
        if (!(setup.cell && setup.cell(td, row[i], row, i) === true))
          td.textContent = row[i] === null || row[i] === undefined ? "" : numberText(row[i]);
        tr.append(td);
      });
      body.append(tr);
      return {tr, row};
    });
    let sorted = -1, ascending = true;
    function sortBy(i) {
      ascending = sorted === i ? !ascending : true;
      sorted = i;
      const number = setup.columns[i].type === "number";
      const empty = (v) => v === null || v === undefined || v === "" || (number && Number.isNaN(v));
      const order = rows.map((r, k) => ({r, k, v: r.row[i]}));
      order.sort((a, b) => {
        if (empty(a.v) || empty(b.v)) return empty(a.v) - empty(b.v) || a.k - b.k;
        let d = number ? a.v - b.v : String(a.v) < String(b.v) ? -1 : String(a.v) > String(b.v) ? 1 : 0;
        if (!ascending) d = -d;
        return d || a.k - b.k;
      });
      for (const o of order) body.append(o.r.tr);
      head.querySelectorAll("th").forEach((th, k) =>
        k === i ? th.setAttribute("aria-sort", ascending ? "ascending" : "descending")
                : th.removeAttribute("aria-sort"));
    }
    parent.append(t);
    return t;
  }

  // ---- Views and the data-ready mark -----------------------------------------
  // A view is what the page shows at once; its charts are drawn when shown.
  // `data-ready` names the view once all of its charts have been drawn, and
  // `data-ready-ms` says when, in milliseconds since navigation started.
  let viewCount = 0;
  const charts = [];  // of the shown view
  function beginView() {
    viewCount += 1;
    document.body.removeAttribute("data-ready");
    document.body.removeAttribute("data-ready-ms");
    for (const c of charts.splice(0)) c.destroy();
    return viewCount;
  }
  function endView(view, name) {
    // A chart takes its parent's width when made; the later ones of a view
    // may have pushed a scroll bar in, so that the first would stand wider
    // than the rest and their time axes would not line up.
    for (const c of charts) {
      const width = Math.max(300, c.root.parentNode.clientWidth);
      if (c.width !== width) c.setSize({width, height: c.height});
    }
    Promise.all(charts.map((c) => c.drawn)).then(() => {
      if (view !== viewCount) return;
      requestAnimationFrame(() => {
        if (view !== viewCount) return;
        document.body.setAttribute("data-ready-ms", performance.now().toFixed(1));
        document.body.setAttribute("data-ready", name);
      });
    });
  }
  window.addEventListener("resize", () => {
    for (const c of charts) c.setSize({width: c.root.parentNode.clientWidth, height: c.height});
  });

  // ---- Shared chart pieces ---------------------------------------------------
  // Rows for uPlot's one x array: every line's and every mark set's points,
  // by x. A series is `undefined` where another one has its point (joined
  // across) and null only where it has a gap of its own (never joined).
  function align(sources) {
    const rows = [];
    sources.forEach((s, k) => s.x.forEach((x, i) => rows.push([x, k, i])));
    rows.sort((a, b) => a[0] - b[0] || a[1] - b[1] || a[2] - b[2]);
    const xs = rows.map((r) => r[0]);
    const columns = sources.map(() => new Array(rows.length).fill(undefined));
    const index = sources.map(() => []);  // per source: its points' rows
    rows.forEach((r, at) => {
      const v = sources[r[1]].y[r[2]];
      columns[r[1]][at] = v === null || v === undefined || Number.isNaN(v) ? null : v;
      index[r[1]][r[2]] = at;
    });
    // uPlot leaves a gap only between the rows next to a null, so a gap
    // reaches over the other series' rows to the series' own values.
    for (const column of columns) {
      for (let i = 0; i < column.length; i++) {
        if (column[i] !== null) continue;
        for (let j = i - 1; j >= 0 && column[j] === undefined; j--) column[j] = null;
        let j = i + 1;
        for (; j < column.length && column[j] === undefined; j++) column[j] = null;
        i = j - 1;
      }
    }
    return {xs, columns, index};
  }

  // Points of a series drawn as a shape: "cross", "triangle", "diamond",
  // "circle" (filled) or "ring".
  function shapePaths(shape, size) {
    return (u, si) => {
      const stroke = new Path2D();
      const fill = new Path2D();
      const xs = u.data[0], ys = u.data[si];
      const r = size * uPlot.pxRatio;
      for (let i = 0; i < xs.length; i++) {
        const y = ys[i];
        if (y === null || y === undefined) continue;
        const px = u.valToPos(xs[i], "x", true), py = u.valToPos(y, u.series[si].scale, true);
        if (shape === "cross") {
          stroke.moveTo(px - r, py - r); stroke.lineTo(px + r, py + r);
          stroke.moveTo(px - r, py + r); stroke.lineTo(px + r, py - r);
        } else if (shape === "triangle") {
          fill.moveTo(px, py - r * 1.2); fill.lineTo(px + r, py + r * 0.8); fill.lineTo(px - r, py + r * 0.8);
          fill.closePath();
        } else if (shape === "diamond") {
          fill.moveTo(px, py - r); fill.lineTo(px + r, py); fill.lineTo(px, py + r); fill.lineTo(px - r, py);
          fill.closePath();
        } else if (shape === "ring") {
          stroke.moveTo(px + r, py); stroke.arc(px, py, r, 0, 2 * Math.PI);
        } else {
          fill.moveTo(px + r, py); fill.arc(px, py, r, 0, 2 * Math.PI);
        }
      }
      const filled = shape === "triangle" || shape === "diamond" || shape === "circle";
      return {stroke: filled ? fill : stroke, fill: filled ? fill : null, clip: null, flags: 0};
    };
  }

  // Values of a line with no neighbour drawn on either side: shown as dots,
  // since a line through one point draws nothing.
  // Values a line cannot show: those of runs of one or two values between
  // gaps (a bucket's minimum and maximum make a run of two), drawn as dots.
  function loneValues(ys) {
    const lone = [];
    let run = [];
    const end = () => { if (run.length <= 2) lone.push(...run); run = []; };
    for (let i = 0; i < ys.length; i++) {
      if (ys[i] === undefined) continue;
      if (ys[i] === null) end(); else run.push(i);
    }
    end();
    return lone;
  }

  // A note that follows the pointer over a chart.
  function tooltip(u) {
    const tip = element("div", {class: "report-tip"});
    u.over.append(tip);
    return (text, left, top) => {
      if (!text) {
        tip.style.display = "none";
        return;
      }
      tip.textContent = text;
      tip.style.display = "block";
      const w = u.over.clientWidth;
      tip.style.left = `${Math.min(left + 12, Math.max(0, w - tip.offsetWidth - 4))}px`;
      tip.style.top = `${Math.max(0, top - tip.offsetHeight - 8)}px`;
    };
  }

  // The nearest point of the given series within `reach` CSS pixels of the
  // pointer: [series, row] or null.
  function nearest(u, seriesList, reach) {
    const {left, top} = u.cursor;
    if (left === undefined || left < 0) return null;
    let best = null, bestDistance = reach * reach;
    for (const si of seriesList) {
      if (!u.series[si].show) continue;
      const ys = u.data[si];
      for (let i = 0; i < ys.length; i++) {
        if (ys[i] === null || ys[i] === undefined) continue;
        const dx = u.valToPos(u.data[0][i], "x") - left;
        if (dx * dx > bestDistance) continue;
        const dy = u.valToPos(ys[i], u.series[si].scale) - top;
        if (dx * dx + dy * dy <= bestDistance) {
          bestDistance = dx * dx + dy * dy;
          best = [si, i];
        }
      }
    }
    return best;
  }

  // After each draw: how many points of each series the view shows, on the
  // chart's element as data-drawn (JSON of label: count), for the tests.
  function countDrawn(u) {
    const counts = {};
    const {min, max} = u.scales.x;
    u.series.forEach((s, si) => {
      if (si === 0) return;
      let n = 0;
      if (s.show) {
        const ys = u.data[si], xs = u.data[0];
        for (let i = 0; i < ys.length; i++)
          if (ys[i] !== null && ys[i] !== undefined && xs[i] >= min && xs[i] <= max) n++;
      }
      counts[s.label] = n;
    });
    u.root.parentNode.setAttribute("data-drawn", JSON.stringify(counts));
  }

  function newChart(options, columns, parent, height) {
    let drawnOnce;
    const drawn = new Promise((resolve) => { drawnOnce = resolve; });
    options.hooks = options.hooks || {};
    options.hooks.draw = (options.hooks.draw || []).concat([(u) => { countDrawn(u); drawnOnce(); }]);
    const u = new uPlot(options, columns, parent);
    u.drawn = drawn;
    u.height = height;
    charts.push(u);
    return u;
  }

  // ---- Time charts -------------------------------------------------------------
  // setup: {lines: [{label, times, values, color, dots}], marks: [{label,
  //   times, values, texts, color, shape}], spans: [{from, to, labels (the first
  //   that fits is drawn), text (on hover), color, fill}], unit, height, group, range: [first, last] (minutes; the
  //   shared extent), valueRange: [low, high] and valueTicks: [...] (a
  //   fixed y extent and its ticks, optional)}.
  // Charts of one group share the cursor and the zoom: drag to zoom,
  // double-click to see everything again.
  const groups = new Map();
  function timeChart(parent, setup) {
    const sources = setup.lines.map((l) => ({x: l.times, y: l.values}))
      .concat(setup.marks.map((m) => ({x: m.times, y: m.values})));
    const {xs, columns, index} = align(sources);
    const seconds = xs.map((m) => m * 60);
    const markSeries = setup.marks.map((_, k) => setup.lines.length + 1 + k);
    const markText = setup.marks.map((m, k) => {
      const byRow = new Map();
      m.times.forEach((_, i) => byRow.set(index[setup.lines.length + k][i], m.texts[i]));
      return byRow;
    });
    const height = setup.height || 190;
    const width = Math.max(300, parent.clientWidth);
    const series = [{label: "UTC", value: (u, v) => (v === null ? "" : timeText(v / 60))}];
    setup.lines.forEach((l, k) => {
      const lone = loneValues(columns[k]);
      series.push({
        label: l.label, stroke: l.color, width: l.dots ? 0 : 1.25, spanGaps: false,
        paths: l.dots ? shapePaths("circle", 1.3) : undefined, fill: l.dots ? l.color : undefined,
        points: {show: !l.dots && lone.length > 0, filter: () => lone, size: 4, fill: l.color},
        value: (u, v) => (v === null || v === undefined ? "" : `${v} ${setup.unit || ""}`),
      });
    });
    setup.marks.forEach((m) => {
      series.push({
        label: m.label, stroke: m.color, fill: m.color, width: 1.5,
        paths: shapePaths(m.shape, 4), points: {show: false},
        value: (u, v) => (v === null || v === undefined ? "" : String(v)),
      });
    });
    const group = setup.group || "";
    if (!groups.has(group)) groups.set(group, new Set());
    const members = groups.get(group);
    let syncing = false;
    // The shared extent with a little room on both sides, so that marks on
    // the first and last times show whole.
    const room = setup.range ? Math.max((setup.range[1] - setup.range[0]) * 0.006, 1) : 0;
    const extent = setup.range ? [(setup.range[0] - room) * 60, (setup.range[1] + room) * 60] : null;
    const options = {
      width, height,
      padding: [null, 36, null, null],  // room for the last time label
      tzDate: (ts) => uPlot.tzDate(new Date(ts * 1000), "Etc/UTC"),
      scales: {
        // The shared extent when the chart spans its own data (when drawn
        // first and on a double-click), else the span asked for (a zoom).
        x: {time: true, range: (u, lo, hi) =>
          (extent && lo === seconds[0] && hi === seconds[seconds.length - 1] ? extent.slice() : [lo, hi])},
        // A little room below and above, so that marks on the extremes show whole.
        y: {range: setup.valueRange ? () => setup.valueRange.slice() : (u, lo, hi) => {
          if (lo === null || hi === null) return [0, 1];
          const room = (hi - lo || Math.abs(hi) || 1) * 0.06;
          return [lo - room, hi + room];
        }},
      },
      series,
      axes: [{space: 90, values: timeTicks}, {
        label: setup.unit || "", size: 56, labelSize: 18,
        splits: setup.valueTicks ? () => setup.valueTicks.slice() : undefined,
      }],
      cursor: {
        sync: {key: `report-${group}`}, drag: {x: true, y: false}, points: {show: false},
        // A mark's value shows in the legend only with the pointer on it.
        dataIdx: (u, si, closest) => {
          if (!markSeries.includes(si)) return closest;
          const ys = u.data[si], xs = u.data[0], x = u.valToPos(xs[closest], "x");
          for (let d = 0; d < xs.length; d++) {
            for (const i of [closest - d, closest + d]) {
              if (i < 0 || i >= xs.length) continue;
              if (Math.abs(u.valToPos(xs[i], "x") - x) > 6) return closest;
              if (ys[i] !== null && ys[i] !== undefined) return i;
            }
          }
          return closest;
        },
      },
      legend: {live: true},
      hooks: {
        drawClear: [(u) => drawSpans(u, setup.spans || [])],
        setScale: [(u, key) => {
          if (key !== "x" || syncing) return;
          for (const other of members) {
            if (other === u || !charts.includes(other)) continue;
            other.syncing = true;
            other.setScale("x", {min: u.scales.x.min, max: u.scales.x.max});
            other.syncing = false;
          }
        }],
        setCursor: [(u) => {
          const hit = nearest(u, markSeries, 8);
          if (hit) {
            const k = hit[0] - setup.lines.length - 1;
            if (u.tip) u.tip(`${timeText(u.data[0][hit[1]] / 60)}  ${markText[k].get(hit[1])}`, u.cursor.left, u.cursor.top);
            return;
          }
          const span = spanAt(u, setup.spans || []);
          if (u.tip) u.tip(span ? span.text : null, u.cursor.left, u.cursor.top);
        }],
      },
    };
    const u = newChart(options, [seconds, ...columns], parent, height);
    Object.defineProperty(u, "syncing", {
      get: () => syncing, set: (v) => { syncing = v; },
    });
    u.tip = tooltip(u);
    u.over.addEventListener("mouseleave", () => u.tip(null));
    members.add(u);
    const destroy = u.destroy.bind(u);
    u.destroy = () => { members.delete(u); destroy(); };
    return u;
  }

  // Tick labels of the time axis, in UTC, as precise as the tick step.
  function timeTicks(u, splits, axis, space, step) {
    return splits.map((seconds) => {
      const t = timeText(seconds / 60);
      if (step >= 365 * 86400) return t.slice(0, 4);
      if (step >= 28 * 86400) return t.slice(0, 7);
      if (step >= 86400) return t.slice(0, 10);
      return `${t.slice(5, 10)} ${t.slice(11)}`;
    });
  }

  function drawSpans(u, spans) {
    if (spans.length === 0) return;
    const {ctx} = u;
    const {top, height} = u.bbox;
    ctx.save();
    ctx.beginPath();
    ctx.rect(u.bbox.left, top, u.bbox.width, height);
    ctx.clip();
    ctx.font = `${11 * uPlot.pxRatio}px system-ui, sans-serif`;
    ctx.textBaseline = "top";
    ctx.textAlign = "left";
    for (const s of spans) {
      const x0 = u.valToPos(s.from * 60, "x", true), x1 = u.valToPos(s.to * 60, "x", true);
      const w = Math.max(x1 - x0, 2 * uPlot.pxRatio);
      ctx.fillStyle = s.fill;
      ctx.fillRect(x0, top, w, height);
      ctx.fillStyle = s.color;
      ctx.fillRect(x0, top, w, 3 * uPlot.pxRatio);
      // The longest of its labels that fits.
      const label = (s.labels || []).find((l) => ctx.measureText(l).width + 8 * uPlot.pxRatio < w);
      if (label) ctx.fillText(label, x0 + 4 * uPlot.pxRatio, top + 6 * uPlot.pxRatio);
    }
    ctx.restore();
  }

  function spanAt(u, spans) {
    const {left} = u.cursor;
    if (left === undefined || left < 0) return null;
    const t = u.posToVal(left, "x") / 60;
    const reach = (u.posToVal(left + 3, "x") - u.posToVal(left, "x")) / 60;
    return spans.find((s) => t >= s.from - reach && t <= s.to + reach) || null;
  }

  // ---- Scatters --------------------------------------------------------------------
  // setup: {x, y, texts, names (written beside the points when they are
  //   few), sameScale (one unit as long on both axes), color, label,
  //   colors (one per point, instead of color; optional), size (of a point),
  //   xLabel, yLabel, height, onClick(i), range: [low, high] (both axes'
  //   extent, instead of the points'; optional),
  //   lines: [{label, x, y, color}] (drawn as lines: a 1:1 line, a fit)}.
  // The pointer shows the nearest point's text; a click on it calls onClick.
  function scatter(parent, setup) {
    const lines = setup.lines || [];
    const sources = [{x: setup.x, y: setup.y}].concat(lines.map((l) => ({x: l.x, y: l.y})));
    const {xs, columns, index} = align(sources);
    const pointAt = new Map(index[0].map((row, i) => [row, i]));
    const padded = (lo, hi) => {
      if (lo === null || hi === null) return [0, 1];
      const d = hi - lo || Math.abs(hi) || 1;
      return [lo - d * 0.06, hi + d * 0.06];
    };
    const height = setup.height || 360;
    const width = Math.max(300, parent.clientWidth);
    const extent = (vs) => (vs.length === 0 ? [null, null] : [Math.min(...vs), Math.max(...vs)]);
    let xRange = setup.range ? setup.range.slice() : padded(...extent(setup.x));
    let yRange = setup.range ? setup.range.slice() : padded(...extent(setup.y));
    if (setup.sameScale && setup.x.length > 0) {
      // One unit the same length on both axes (the plot is about 80 and 70
      // pixels smaller than the chart).
      const perPixel = Math.max((xRange[1] - xRange[0]) / (width - 80), (yRange[1] - yRange[0]) / (height - 70));
      const centred = (r, pixels) => [(r[0] + r[1]) / 2 - perPixel * pixels / 2, (r[0] + r[1]) / 2 + perPixel * pixels / 2];
      xRange = centred(xRange, width - 80);
      yRange = centred(yRange, height - 70);
    }
    const size = setup.size || 4.5;
    const series = [{label: setup.xLabel}, {
      label: setup.label || "points", stroke: setup.color, fill: setup.color, width: 1,
      paths: setup.colors ? () => ({stroke: new Path2D(), fill: null, clip: null, flags: 0}) : shapePaths("circle", size), points: {show: false},
    }];
    lines.forEach((l) => series.push({label: l.label, stroke: l.color, width: 1.25, spanGaps: true, points: {show: false}}));
    const options = {
      width, height,
      scales: {x: {time: false, range: () => xRange.slice()}, y: {range: () => yRange.slice()}},
      series,
      axes: [{label: setup.xLabel, labelSize: 18}, {label: setup.yLabel, size: 56, labelSize: 18}],
      cursor: {drag: {x: false, y: false}, points: {show: false}},
      legend: {show: lines.length > 0, live: false},
      hooks: {
        draw: [(u) => {
          if (setup.colors) {
            // Each point in its own colour, ringed so that pale ones show.
            const {ctx} = u;
            ctx.save();
            ctx.beginPath();
            ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
            ctx.clip();
            ctx.lineWidth = uPlot.pxRatio;
            ctx.strokeStyle = "#33404d";
            const r = size * 1.3 * uPlot.pxRatio;
            setup.x.forEach((x, i) => {
              ctx.beginPath();
              ctx.arc(u.valToPos(x, "x", true), u.valToPos(setup.y[i], "y", true), r, 0, 2 * Math.PI);
              ctx.fillStyle = setup.colors[i];
              ctx.fill();
              ctx.stroke();
            });
            ctx.restore();
          }
          if (!setup.names || setup.x.length > 60) return;
          // Few points: each with its name.
          const {ctx} = u;
          ctx.save();
          ctx.font = `${11 * uPlot.pxRatio}px system-ui, sans-serif`;
          ctx.fillStyle = "#1d2733";
          ctx.textAlign = "left";
          ctx.textBaseline = "middle";
          setup.x.forEach((x, i) => ctx.fillText(setup.names[i],
            u.valToPos(x, "x", true) + 7 * uPlot.pxRatio, u.valToPos(setup.y[i], "y", true)));
          ctx.restore();
        }],
        setCursor: [(u) => {
          const hit = nearest(u, [1], 10);
          u.over.style.cursor = hit && setup.onClick ? "pointer" : "";
          if (u.tip) u.tip(hit ? setup.texts[pointAt.get(hit[1])] : null, u.cursor.left, u.cursor.top);
        }],
      },
    };
    const u = newChart(options, [xs, ...columns], parent, height);
    u.tip = tooltip(u);
    u.over.addEventListener("mouseleave", () => u.tip(null));
    u.over.addEventListener("click", () => {
      const hit = nearest(u, [1], 10);
      if (hit && setup.onClick) setup.onClick(pointAt.get(hit[1]));
    });
    // Where point i is drawn, in CSS pixels from the plot's corner (for tests).
    u.pointPosition = (i) => {
      const row = index[0][i];
      return [u.valToPos(xs[row], "x"), u.valToPos(columns[0][row], "y")];
    };
    return u;
  }

  // ---- Bar charts ----------------------------------------------------------------
  // chart: {labels: [...] (one per bar group, along x), series: [{label,
  //   values (one per label; null: no bar), color}], unit (of y), xLabel
  //   (what a label is, for the legend), height}.
  // The series of a group stand side by side; bars start at 0. A histogram
  // is one series over its bins' labels.
  function bars(parent, chart) {
    const n = chart.labels.length;
    const xs = chart.labels.map((_, i) => i);
    const count = chart.series.length;
    const barPaths = (k) => (u, si) => {
      const fill = new Path2D();
      const ys = u.data[si];
      const step = Math.abs(u.valToPos(1, "x", true) - u.valToPos(0, "x", true));
      const width = (step * 0.8) / count;
      const zero = u.valToPos(0, "y", true);
      for (let i = 0; i < ys.length; i++) {
        if (ys[i] === null || ys[i] === undefined) continue;
        const left = u.valToPos(i, "x", true) - step * 0.4 + k * width;
        const top = u.valToPos(ys[i], "y", true);
        fill.rect(left, Math.min(top, zero), Math.max(width - uPlot.pxRatio, 1), Math.abs(zero - top));
      }
      return {stroke: fill, fill, clip: null, flags: 0};
    };
    const series = [{label: chart.xLabel || "bar", value: (u, v) => (v === null || v === undefined ? "" : chart.labels[v] || "")}];
    chart.series.forEach((s, k) => series.push({
      label: s.label, stroke: s.color, fill: s.color, width: 0, paths: barPaths(k), points: {show: false},
      value: (u, v) => (v === null || v === undefined ? "" : `${numberText(v)} ${chart.unit || ""}`),
    }));
    const height = chart.height || 220;
    const width = Math.max(300, parent.clientWidth);
    const options = {
      width, height,
      scales: {
        x: {time: false, range: () => [-0.5, n - 0.5]},
        y: {range: (u, lo, hi) => {
          const low = Math.min(0, lo === null ? 0 : lo), high = Math.max(0, hi === null ? 1 : hi);
          const room = (high - low || 1) * 0.06;
          return [low < 0 ? low - room : 0, high + room];
        }},
      },
      series,
      axes: [{
        // At most one label every 70 pixels.
        splits: () => {
          const every = Math.max(1, Math.ceil(n / Math.max(1, Math.floor(width / 70))));
          return xs.filter((i) => i % every === 0);
        },
        values: (u, splits) => splits.map((i) => chart.labels[i] || ""),
        grid: {show: false},
      }, {label: chart.unit || "", size: 56, labelSize: 18}],
      cursor: {drag: {x: false, y: false}, points: {show: false}},
      legend: {live: true},
    };
    return newChart(options, [xs, ...chart.series.map((s) => s.values.map((v) => (v === undefined ? null : v)))],
      parent, height);
  }

  return {data, element, timeText, numberText, shade, table, beginView, endView, timeChart, scatter, bars, charts};
})();
