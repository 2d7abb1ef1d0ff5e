#!/usr/bin/env python3
# tests/browser/report_page_test.py
#
# The preparer's report page in headless Chromium, opened from disk:
#   report_page_test.py --prepare <quillmore-prepare> --work <folder>
# Writes a small set of NDBC files of our own (ndbc_fixture.py) into the
# folder, runs quillmore-prepare on them into folder/run, opens the
# report.html it wrote and checks the page as a person would use it, against
# what the fixture says the run must report. Leaves screenshots in the folder
# (for a person to look at; nothing compares their pixels). Exits 0 when
# every check passes, 1 when one fails, 77 (skipped, with the reason) when no
# browser can be had.
import argparse
import calendar
import json
import os
import shutil
import subprocess
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser as chromium  # noqa: E402
from browser import console_errors, drawn, network_requests, table_rows  # noqa: E402
import ndbc_fixture  # noqa: E402

QUANTITIES = ["hs", "tp", "tm", "dir"]
failures = []


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    if not condition:
        failures.append(what)


def seconds(t):
    return calendar.timegm(t.timetuple())


def station_block(page, station):
    """The page's own data block of a station: its series as drawn, marks, spans."""
    return page.execute_script("""
        const entry = report.data('run').stations.find((s) => s.id === arguments[0]);
        return entry ? report.data(entry.block) : null;""", station)


def show_station_by_row(page, station):
    page.execute_script("location.hash = '#summary'")
    chromium.wait_ready(page, "summary")
    page.find_element("css selector", f'#view-summary tr[data-station="{station}"] td:nth-child(2)').click()
    return chromium.wait_ready(page, f"station/{station}")


def run_preparer(prepare, work, fixture):
    arguments = [os.path.abspath(prepare)]
    for p in fixture["positions"]:
        arguments += ["--position", p]
    arguments += ["--out", "run"] + fixture["files"]
    env = dict(os.environ, QUILLMORE_PREPARE_NOW="2026-01-02T03:04")
    result = subprocess.run(arguments, cwd=work, env=env, capture_output=True, text=True)
    check(result.returncode == 0, f"quillmore-prepare ran (status {result.returncode})")
    check("run/report.html" in result.stderr, "its closing line names run/report.html")
    if result.returncode != 0:
        print(result.stderr)
    return os.path.join(work, "run", "report.html")


def check_panel_44101(page, facts, work):
    """The station with both zero-filled stretches, the spike and the gap."""
    block = station_block(page, "44101")
    for q, quantity in enumerate(QUANTITIES):
        in_block = sum(1 for v in block["values"][quantity] if v is not None)
        want = {quantity: in_block}
        for action in ["masked", "flagged"]:
            if facts["marks"][q][action]:
                want[action] = facts["marks"][q][action]
        counts = drawn(page, f"chart-{quantity}")
        check(counts == want, f"44101 {quantity}: drawn {want} (drawn: {counts})")
        spans = [p[4] for p in block["spans"] if p[2] == q]
        check(spans == facts["spans"][q],
              f"44101 {quantity}: the long masked run drawn as a span of {facts['spans'][q]} ({spans})")
    check(len(page.find_elements("css selector", "#view-station .report-chart")) == 4,
          "44101: four charts in the panel")
    plots = page.execute_script(
        "return report.charts.map((u) => { const r = u.over.getBoundingClientRect(); return [r.left, r.width]; });")
    check(len(plots) == 4 and all(p == plots[0] for p in plots), f"44101: the four plots line up ({plots})")

    # The spike stays in the line as drawn, its highest value.
    top = page.execute_script("""
        const u = report.charts.find((c) => c.root.parentNode.id === 'chart-hs');
        return Math.max(...u.data[1].filter((v) => v !== null && v !== undefined));""")
    check(top == facts["spike"]["hs"], f"44101 hs: the spike {facts['spike']['hs']} is drawn (highest drawn: {top})")

    # The gap and the masked stretches are not joined by the hs line: between
    # the last value before and the first after, no value and a break.
    hour = 3600
    stretches = [("the gap", facts["gap"])] + [("the zero-filled stretch", z) for z in facts["zero_fill"]]
    for what, (first, last) in stretches:
        joined = page.execute_script("""
            const u = report.charts.find((c) => c.root.parentNode.id === 'chart-hs');
            const xs = u.data[0], ys = u.data[1], before = arguments[0], after = arguments[1];
            const has = (i) => ys[i] !== null && ys[i] !== undefined;
            let i = -1, j = -1;
            xs.forEach((x, k) => { if (has(k) && x <= before) i = k; if (has(k) && x >= after && j < 0) j = k; });
            if (i < 0 || j < 0) return 'no value on both sides';
            const inside = xs.slice(i + 1, j).filter((x, k) => has(i + 1 + k));
            const broken = ys.slice(i + 1, j).some((v) => v === null);
            return inside.length === 0 && broken ? 'left as a gap'
                                                 : `joined (${inside.length} values, break: ${broken})`;""",
            seconds(first) - hour, seconds(last) + hour)
        check(joined == "left as a gap", f"44101 hs: {what} from {first:%Y-%m-%d} is left as a gap ({joined})")

    # The masked values are drawn as masked: the masked series' colour
    # where its first point is drawn, on the canvas itself.
    pixel = page.execute_script("""
        const u = report.charts.find((c) => c.root.parentNode.id === 'chart-hs');
        const si = u.series.findIndex((s) => s.label === 'masked');
        const i = u.data[si].findIndex((v) => v !== null && v !== undefined);
        const x = Math.round(u.valToPos(u.data[0][i], 'x', true));
        const y = Math.round(u.valToPos(u.data[si][i], 'y', true));
        // Look around the cross's centre for the masked colour.
        const d = u.ctx.getImageData(x - 3, y - 3, 7, 7).data;
        for (let k = 0; k < d.length; k += 4)
          if (d[k] > 180 && d[k + 1] < 80 && d[k + 2] < 80) return [d[k], d[k + 1], d[k + 2]];
        return null;""")
    check(pixel is not None, f"44101 hs: a masked value drawn in the masked colour ({pixel})")
    hover = page.execute_script("""
        const u = report.charts.find((c) => c.root.parentNode.id === 'chart-hs');
        const si = u.series.findIndex((s) => s.label === 'masked');
        const i = u.data[si].findIndex((v) => v !== null && v !== undefined);
        u.setCursor({left: u.valToPos(u.data[0][i], 'x'), top: u.valToPos(u.data[si][i], 'y')});
        return u.over.querySelector('.report-tip').textContent;""")
    check(hover == "2019-03-10 00:50  hs 0.00 masked by zero-fill",
          f"44101 hs: pointing at the first masked value names its check ({hover!r})")
    page.save_screenshot(os.path.join(work, "station-44101.png"))
    hover = page.execute_script("""
        const u = report.charts.find((c) => c.root.parentNode.id === 'chart-hs');
        const s = report.data(report.data('run').stations.find((e) => e.id === '44101').block);
        const span = s.spans.find((p) => p[2] === 0);
        u.setCursor({left: u.valToPos((s.base + (span[0] + span[1]) / 2) * 60, 'x'), top: 5});
        return u.over.querySelector('.report-tip').textContent;""")
    want = f"{facts['spans'][0][0]} hs values masked by zero-fill, 2019-04-10 00:50 to 2019-04-29 23:50"
    check(hover == want,
          f"44101 hs: pointing at the span names its count and check ({hover!r})")
    page.execute_script("report.charts.forEach((u) => u.setCursor({left: -10, top: -10}));")

    coverage = page.execute_script(
        "return [...document.querySelectorAll('#coverage td[style]')].map((td) => td.title);")
    check(coverage == list(facts["coverage"].values()), f"44101: the coverage of each month ({coverage})")
    files = table_rows(page, "#view-station .report-grid table.report-table:not(#station-counts)")
    check(files == [list(f) for f in facts["files"]], f"44101: its files and their layouts ({files})")

    # Zooming one chart zooms them all, by a drag as by a call; zoomed in on
    # the first zero-filled stretch, its crosses stand apart. A double-click
    # shows the whole station again.
    from selenium.webdriver.common.action_chains import ActionChains
    scales = lambda: page.execute_script("return report.charts.map((u) => [u.scales.x.min, u.scales.x.max]);")
    # The whole station, with a little room on both sides for the marks.
    whole = scales()[0]
    first, last = seconds(facts["first"]), seconds(facts["last"])
    room = (last - first) * 0.01
    check(scales() == [whole] * 4 and first - room < whole[0] < first and last < whole[1] < last + room,
          f"the four charts show the whole station, from {facts['first']} to {facts['last']} ({scales()})")
    over = page.find_element("css selector", "#chart-tm .u-over")
    ActionChains(page).move_to_element_with_offset(over, -200, 0).click_and_hold().move_by_offset(150, 0) \
        .release().perform()
    dragged = scales()
    check(all(s == dragged[0] for s in dragged) and whole[0] < dragged[0][0] < dragged[0][1] < whole[1],
          f"a drag over one chart zooms the four alike ({dragged})")
    zoom = [seconds(facts["zero_fill"][0][0]) - 2 * 86400, seconds(facts["zero_fill"][0][1]) + 2 * 86400]
    page.execute_script("""
        report.charts[0].setScale('x', {min: arguments[0], max: arguments[1]});
        report.charts.forEach((u) => u.setCursor({left: -10, top: -10}));""", *zoom)
    check(scales() == [zoom] * 4, f"zooming one chart zooms the four ({scales()})")
    page.save_screenshot(os.path.join(work, "station-44101-zoomed.png"))
    ActionChains(page).double_click(page.find_element("css selector", "#chart-hs .u-over")).perform()
    check(scales() == [whole] * 4, f"a double-click shows the whole station again ({scales()})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prepare", required=True, help="the quillmore-prepare program")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    fixture = ndbc_fixture.write(work)
    page_path = run_preparer(args.prepare, work, fixture)
    if failures:
        return 1
    stations = fixture["stations"]
    listed = sorted(stations)  # the catalogue's order: by id

    page, profile = chromium.start(1400, 1000)
    try:
        url = "file://" + page_path
        network_requests(page)  # what the browser did before: not the page's
        page.get(url + "#station/44101")
        chromium.wait_ready(page, "station/44101")
        check_panel_44101(page, stations["44101"], work)

        # The summary: the run's time, one row per listed station, the
        # station with nothing to write and why.
        page.execute_script("location.hash = '#summary'")
        chromium.wait_ready(page, "summary")
        run_time = page.find_element("id", "run-time").text
        check(run_time == "run 2026-01-02 03:04", f"the run's time is QUILLMORE_PREPARE_NOW ({run_time!r})")
        rows = table_rows(page, "#view-summary .report-card:nth-of-type(2) table.report-table")
        want = [stations[s]["row"] for s in listed]
        check(rows == want, "the summary: each listed station's whole row" +
              ("" if rows == want else f"\n  {rows}\nwanted\n  {want}"))
        unlisted = table_rows(page, "#unlisted")
        check(unlisted == fixture["unlisted"], f"the station with nothing to write, with its reason ({unlisted})")

        # The summary table sorts by a column when its header is clicked.
        order = lambda: [r[0] for r in table_rows(page, "#view-summary .report-card:nth-of-type(2) table.report-table")]
        by_written = sorted(listed, key=lambda s: stations[s]["written"])
        header = page.find_element("xpath", "(//section[@id='view-summary']//th[text()='written'])[1]")
        header.click()
        check(order() == by_written, f"sorted by written, ascending ({order()})")
        header.click()
        check(order() == by_written[::-1], f"sorted by written, descending ({order()})")
        page.find_element("xpath", "(//section[@id='view-summary']//th[text()='station'])[1]").click()
        check(order() == listed, f"sorted by station, as text ({order()})")
        page.save_screenshot(os.path.join(work, "summary.png"))

        # A click on a station's row opens its panel.
        show_station_by_row(page, "46150")
        title = page.find_element("id", "station-title").text
        check(title.startswith("Station 46150"), f"a click on the row of 46150 shows its panel ({title!r})")
        # Ten days of hourly records are fewer than the buckets: every value is drawn.
        for q, quantity in enumerate(QUANTITIES):
            want = {quantity: stations["46150"]["drawable"][q]}
            counts = drawn(page, f"chart-{quantity}")
            check(counts == want, f"46150 {quantity}: every value drawn, {want} ({counts})")

        # A station whose every value was masked: marks, and no line.
        show_station_by_row(page, "41110")
        for quantity in QUANTITIES:
            counts = drawn(page, f"chart-{quantity}")
            check(counts == {quantity: 0, "masked": 10}, f"41110 {quantity}: only the ten masked values ({counts})")
        page.save_screenshot(os.path.join(work, "station-41110.png"))

        # A click on a point of the position plot opens that station's panel.
        page.execute_script("location.hash = '#where'")
        chromium.wait_ready(page, "where")
        check(drawn(page, "where-plot") == {"stations": 3}, "the position plot has the three listed stations")
        page.save_screenshot(os.path.join(work, "where.png"))
        position = page.execute_script("""
            const placed = report.data('run').stations.filter((s) => s.latitude !== null && s.longitude !== null);
            const u = report.charts[0];
            const [x, y] = u.pointPosition(placed.findIndex((s) => s.id === '44101'));
            const r = u.over.getBoundingClientRect();
            return [r.left + x, r.top + y];""")
        from selenium.webdriver.common.action_chains import ActionChains
        over = page.find_element("css selector", "#where-plot .u-over")
        rect = over.rect
        ActionChains(page).move_to_element_with_offset(
            over, int(position[0] - rect["x"] - rect["width"] / 2),
            int(position[1] - rect["y"] - rect["height"] / 2)).click().perform()
        chromium.wait_ready(page, "station/44101")
        title = page.find_element("id", "station-title").text
        check(title.startswith("Station 44101"), f"a click on the point of 44101 shows its panel ({title!r})")

        # Nothing but the page itself was loaded, and nothing went wrong.
        urls = network_requests(page)
        outside = [u for u in urls if not (u.startswith("file://") or u.startswith("data:"))]
        check(len(urls) > 0 and not outside,
              f"no request but the file itself ({len(urls)} requests; outside: {outside})")
        errors = console_errors(page)
        check(not errors, f"no console error ({errors})")
    except Exception:
        traceback.print_exc()
        failures.append("the test ended early")
        try:
            page.save_screenshot(os.path.join(work, "failure.png"))
        except Exception:
            pass
    finally:
        chromium.stop(page, profile)

    print(f"screenshots: {work}")
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
