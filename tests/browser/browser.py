# tests/browser/browser.py
#
# Headless Chromium through Selenium, as the browser test and the page
# benchmark start it: Debian's chromium, chromium-driver and
# python3-selenium (scripts/install-dependencies.sh --browser). Nothing is
# fetched: no driver download, no first-run, sync, update or background
# traffic, and a fresh profile every time.
import json
import os
import shutil
import sys
import tempfile

SKIP = 77  # ctest's SKIP_RETURN_CODE for the browser tests

CHROMIUM = ["/usr/bin/chromium", "/usr/lib/chromium/chromium"]
DRIVER = ["/usr/bin/chromedriver", "/usr/lib/chromium/chromedriver"]


def first_present(paths, name):
    for p in paths:
        if os.path.exists(p):
            return p
    return shutil.which(name)


def skip(why):
    print(f"SKIPPED: {why}; scripts/install-dependencies.sh --browser installs "
          "chromium, chromium-driver and python3-selenium", flush=True)
    sys.exit(SKIP)


def start(width=1400, height=1000):
    """A headless Chromium with its browser and performance logs on, and the
    profile folder to remove after driver.quit(). Exits with SKIP when no
    browser can be had."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        skip(f"Selenium is not installed for {sys.executable}")
    chromium = first_present(CHROMIUM, "chromium")
    driver = first_present(DRIVER, "chromedriver")
    if not chromium:
        skip("no Chromium found")
    if not driver:
        skip("no chromedriver found")
    profile = tempfile.mkdtemp(prefix="quillmore-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", f"--user-data-dir={profile}",
                 f"--window-size={width},{height}", "--force-device-scale-factor=1"]:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    try:
        # The driver's path is given, so that Selenium never looks for one to download.
        browser = webdriver.Chrome(service=Service(executable_path=driver), options=options)
    except Exception as e:  # a browser that cannot start here is a skip, said plainly
        shutil.rmtree(profile, ignore_errors=True)
        skip(f"Chromium did not start: {str(e).splitlines()[0] if str(e) else type(e).__name__}")
    return browser, profile


def stop(browser, profile):
    try:
        browser.quit()
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def wait_ready(browser, view, timeout=30):
    """Waits for <body data-ready="view"> and gives data-ready-ms."""
    from selenium.webdriver.support.ui import WebDriverWait
    WebDriverWait(browser, timeout).until(
        lambda b: b.execute_script("return document.body.getAttribute('data-ready')") == view)
    return float(browser.execute_script("return document.body.getAttribute('data-ready-ms')"))


def drawn(page, chart_id):
    """What a chart says it drew (its data-drawn attribute): points per series."""
    text = page.execute_script(
        "const e = document.getElementById(arguments[0]); return e && e.getAttribute('data-drawn');",
        chart_id)
    return json.loads(text) if text else None


def table_rows(page, selector):
    """The text of every cell of a table's body, row by row."""
    return page.execute_script(
        "return [...document.querySelectorAll(arguments[0] + ' tbody tr')]"
        ".map((r) => [...r.cells].map((c) => c.textContent));", selector)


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
