#!/usr/bin/env python3
# tests/browser/report_page_test.py
#
# The preparer's report page in headless Chromium, opened from disk:
#   report_page_test.py --fixture <report_page_fixture> --work <folder>
# The fixture program writes report.html and expected.json (what the page
# must draw) into the folder; this script checks the page as a person would
# use it and leaves screenshots there (for a person to look at; nothing
# compares their pixels). Exits 0 when every check passes, 1 when one fails,
# 77 (skipped, with the reason) when no browser can be had.
import argparse
import json
import os
import subprocess
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser as chromium  # noqa: E402

failures = []


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    if not condition:
        failures.append(what)


def drawn(page, chart_id):
    text = page.execute_script(
        "const e = document.getElementById(arguments[0]); return e && e.getAttribute('data-drawn');",
        chart_id)
    return json.loads(text) if text else None


def network_requests(page):
    """Every address our page (a document from file://) asked for since the
    last call, from Chromium's performance log; the browser's own pages
    (chrome://, its new-tab page) are not ours."""
    urls = []
    for entry in page.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.requestWillBeSent":
            params = message["params"]
            if params.get("documentURL", "").startswith("file://"):
                urls.append(params["request"]["url"])
    return urls


def console_errors(page):
    return [e for e in page.get_log("browser") if e.get("level") == "SEVERE"]


def show_station_by_row(page, station):
    page.execute_script("location.hash = '#summary'")
    chromium.wait_ready(page, "summary")
    page.find_element("css selector", f'#view-summary tr[data-station="{station}"] td:nth-child(2)').click()
    return chromium.wait_ready(page, f"station/{station}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    page_path = os.path.join(args.work, "report.html")
    expected_path = os.path.join(args.work, "expected.json")
    for old in os.listdir(args.work):
        if old.endswith(".png") or old in ("report.html", "expected.json"):
            os.remove(os.path.join(args.work, old))
    subprocess.run([args.fixture, page_path, expected_path], check=True)
    with open(expected_path) as f:
        expected = json.load(f)

    page, profile = chromium.start(1400, 1000)
    try:
        url = "file://" + os.path.abspath(page_path)
        network_requests(page)  # what the browser did before: not the page's
        page.get(url + "#station/44005")
        chromium.wait_ready(page, "station/44005")

        # One chart per quantity, with every value and mark drawn.
        for quantity in ["hs", "tp", "tm", "dir"]:
            counts = drawn(page, f"chart-{quantity}")
            want = expected["44005"][quantity]
            check(counts is not None, f"44005: a chart of {quantity}")
            if counts is None:
                continue
            check(counts.get(quantity) == want["drawn"],
                  f"44005 {quantity}: {want['drawn']} values drawn (drawn: {counts.get(quantity)})")
            for action in ["masked", "flagged"]:
                check(counts.get(action, 0) == want.get(action, 0),
                      f"44005 {quantity}: {want.get(action, 0)} {action} drawn (drawn: {counts.get(action, 0)})")
        check(len(page.find_elements("css selector", "#view-station .report-chart")) == 4,
              "44005: four charts in the panel")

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
        check(pixel is not None, f"44005 hs: a masked value drawn in the masked colour ({pixel})")
        hover = page.execute_script("""
            const u = report.charts.find((c) => c.root.parentNode.id === 'chart-hs');
            const si = u.series.findIndex((s) => s.label === 'masked');
            const i = u.data[si].findIndex((v) => v !== null && v !== undefined);
            u.setCursor({left: u.valToPos(u.data[0][i], 'x'), top: u.valToPos(u.data[si][i], 'y')});
            return u.over.querySelector('.report-tip').textContent;""")
        check("masked by zero-fill" in hover, f"44005 hs: pointing at a masked value names its check ({hover!r})")
        page.save_screenshot(os.path.join(args.work, "station-44005.png"))

        # Zooming one chart zooms them all.
        page.execute_script("""
            const u = report.charts[0];
            u.setScale('x', {min: Date.UTC(2019, 2, 9) / 1000, max: Date.UTC(2019, 2, 14) / 1000});""")
        scales = page.execute_script("return report.charts.map((u) => [u.scales.x.min, u.scales.x.max]);")
        check(len(scales) == 4 and all(s == scales[0] for s in scales), f"one time axis for the four charts ({scales})")

        # The summary table sorts by a column when its header is clicked.
        page.execute_script("location.hash = '#summary'")
        chromium.wait_ready(page, "summary")
        order = lambda: page.execute_script(
            "return [...document.querySelectorAll('#view-summary table.report-table')[0]"
            ".querySelectorAll('tbody tr')].map((r) => r.dataset.station);")
        check(order() == ["44005", "46050", "41010"], f"the summary lists the stations in catalogue order ({order()})")
        header = page.find_element("xpath", "(//section[@id='view-summary']//th[text()='written'])[1]")
        header.click()
        check(order() == ["41010", "46050", "44005"], f"sorted by written, ascending ({order()})")
        header.click()
        check(order() == ["44005", "46050", "41010"], f"sorted by written, descending ({order()})")
        header = page.find_element("xpath", "(//section[@id='view-summary']//th[text()='station'])[1]")
        header.click()
        check(order() == ["41010", "44005", "46050"], f"sorted by station, as text ({order()})")
        check("41999" in page.find_element("id", "unlisted").text
              and "no record with a wave value" in page.find_element("id", "unlisted").text,
              "the station with nothing to write is listed with its reason")
        page.save_screenshot(os.path.join(args.work, "summary.png"))

        # A click on a station's row opens its panel.
        show_station_by_row(page, "46050")
        title = page.find_element("id", "station-title").text
        check(title.startswith("Station 46050"), f"a click on the row of 46050 shows its panel ({title!r})")
        counts = drawn(page, "chart-hs")
        check(counts == {"hs": expected["46050"]["hs"]["drawn"]}, f"46050 hs drawn ({counts})")

        # A station whose every value was masked: marks, and no line.
        show_station_by_row(page, "41010")
        counts = drawn(page, "chart-dir")
        check(counts == {"dir": 0, "masked": 10}, f"41010 dir: only the ten masked values ({counts})")

        # A click on a point of the position plot opens that station's panel.
        page.execute_script("location.hash = '#where'")
        chromium.wait_ready(page, "where")
        check(drawn(page, "where-plot") == {"stations": 3}, "the position plot has the three stations")
        page.save_screenshot(os.path.join(args.work, "where.png"))
        position = page.execute_script("""
            const u = report.charts[0];
            const i = [...u.data[1].keys()].find((k) => u.data[1][k] !== null && u.data[1][k] !== undefined
                                                     && u.data[0][k] > -75);  // 44005, in the north-east
            const r = u.over.getBoundingClientRect();
            return [r.left + u.valToPos(u.data[0][i], 'x'), r.top + u.valToPos(u.data[1][i], 'y')];""")
        from selenium.webdriver.common.action_chains import ActionChains
        over = page.find_element("css selector", "#where-plot .u-over")
        rect = over.rect
        ActionChains(page).move_to_element_with_offset(
            over, int(position[0] - rect["x"] - rect["width"] / 2),
            int(position[1] - rect["y"] - rect["height"] / 2)).click().perform()
        chromium.wait_ready(page, "station/44005")
        title = page.find_element("id", "station-title").text
        check(title.startswith("Station 44005"), f"a click on the point of 44005 shows its panel ({title!r})")

        # Nothing but the page itself was loaded, and nothing went wrong.
        urls = network_requests(page)
        outside = [u for u in urls if not (u.startswith("file://") or u.startswith("data:"))]
        check(len(urls) > 0 and not outside, f"no request but the file itself ({len(urls)} requests; outside: {outside})")
        errors = console_errors(page)
        check(not errors, f"no console error ({errors})")
    except Exception:
        traceback.print_exc()
        failures.append("the test ended early")
        try:
            page.save_screenshot(os.path.join(args.work, "failure.png"))
        except Exception:
            pass
    finally:
        chromium.stop(page, profile)

    print(f"screenshots: {args.work}")
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
