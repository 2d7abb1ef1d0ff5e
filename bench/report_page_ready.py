#!/usr/bin/env python3
# bench/report_page_ready.py
#
# Time from navigation start to the page's data-ready mark in headless
# Chromium, for a station's panel (four charts) and for the position plot:
# each opened REPEATS times (default 3) in a fresh tab; medians reported.
#   report_page_ready.py <report.html> [station id]
# Goal: under 3 s.
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
import browser as chromium  # noqa: E402


def main():
    page_path = os.path.abspath(sys.argv[1])
    repeats = int(os.environ.get("REPEATS", "3"))
    page, profile = chromium.start(1400, 1000)
    try:
        station = sys.argv[2] if len(sys.argv) > 2 else None
        if station is None:
            page.get(f"file://{page_path}#summary")
            chromium.wait_ready(page, "summary", 60)
            station = page.execute_script("return report.data('run').stations[0].id")
        for view in [f"station/{station}", "where", "summary"]:
            times = []
            for _ in range(repeats):
                page.get("about:blank")
                page.get(f"file://{page_path}#{view}")
                times.append(chromium.wait_ready(page, view, 60))
            print(f"#{view}: navigation start to data-ready {statistics.median(times) / 1000:.2f} s "
                  f"median of {repeats} ({', '.join(f'{t / 1000:.2f}' for t in times)})")
        errors = [e for e in page.get_log("browser") if e.get("level") == "SEVERE"]
        if errors:
            print("console errors:", errors)
            return 1
    finally:
        chromium.stop(page, profile)
    return 0


if __name__ == "__main__":
    sys.exit(main())
