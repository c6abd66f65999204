#!/usr/bin/env python3
"""The served view as a user meets it: netflow-host serve on loopback over a
demo's history, read by plain HTTP requests and by headless Chromium.

    served_view_test.py NETFLOW_HOST OUTPUT_FOLDER

The browser part fails (never skips) when Chromium cannot start: the
machines that run this suite have it installed.
"""
import http.client
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

HOST_PROGRAM = None
OUTPUT = None
SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "later_traffic.json")
USER = "demo-user"
SEED = "S-1-5-21-4242"
CSP = ("default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
       "base-uri 'none'")


def run_host(*words, timeout=120):
    done = subprocess.run([HOST_PROGRAM, *words], capture_output=True, text=True, timeout=timeout)
    return done


FIGURE = re.compile(r'data-f="([^"]*)" data-v="(-?[0-9]+)"')


def value_at(report, pointer):
    node = report
    for part in pointer.split("/")[1:]:
        node = node[int(part)] if isinstance(node, list) else node[part]
    return node


def evaluate(report, source):
    words = source.split()
    if words[0] == "delta":
        return value_at(report, words[1]) - value_at(report, words[2])
    if words[0] == "sum":
        return sum(value_at(report, p) for p in words[1:])
    return value_at(report, words[0])


def png_pixels(data):
    """Width, height and rows of RGB(A) tuples of an 8-bit PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and kind in (2, 6), "unexpected PNG format"
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    step = 4 if kind == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        filter_type = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if filter_type == 1:
                line[i] = (line[i] + left) & 0xFF
            elif filter_type == 2:
                line[i] = (line[i] + up) & 0xFF
            elif filter_type == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif filter_type == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, step, rows


class ServedView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="netflow-served-view-")
        demo = run_host("demo", "--seconds", "1", "--json", "--home", cls.home)
        assert demo.returncode == 0, demo.stderr
        session = json.loads(demo.stdout)
        cls.start, cls.end = session["start"], session["end"]
        cls.server = subprocess.Popen(
            # No --user: the home holds one database, found as the report finds it.
            [HOST_PROGRAM, "serve", "--home", cls.home, "--seed", SEED, "--port", "0", "--lang", "en"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = cls.server.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:([0-9]+)/", line)
        if not match:
            cls.server.kill()
            raise AssertionError("serve did not say where it listens: %r %r" % (line, cls.server.stderr.read()))
        cls.port = int(match.group(1))
        cls.base = "http://127.0.0.1:%d" % cls.port

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        try:
            cls.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            cls.server.kill()
            cls.server.wait()
        shutil.rmtree(cls.home, ignore_errors=True)

    def request(self, path, host=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        connection.putrequest("GET", path, skip_host=True)
        connection.putheader("Host", host if host is not None else "127.0.0.1:%d" % self.port)
        connection.endheaders()
        response = connection.getresponse()
        body = response.read().decode("utf-8")
        connection.close()
        return response, body

    def test_answers_loopback_names_only(self):
        for host in ("127.0.0.1:%d" % self.port, "localhost:%d" % self.port, "localhost", "[::1]:%d" % self.port):
            response, _ = self.request("/?range=hour", host)
            self.assertEqual(response.status, 200, host)
        for host in ("attacker.example:%d" % self.port, "attacker.example", "localhost.attacker.example",
                     "198.51.100.7:%d" % self.port, ""):
            response, body = self.request("/", host)
            self.assertEqual(response.status, 403, host)
            self.assertNotIn("data-f", body)
            response, _ = self.request("/style.css", host)
            self.assertEqual(response.status, 403, host)

    def test_every_answer_carries_a_strict_policy(self):
        for path, kind in (("/", "text/html"), ("/style.css", "text/css"), ("/nothing", None), ("/?range=year", None)):
            response, _ = self.request(path)
            self.assertEqual(response.getheader("Content-Security-Policy"), CSP, path)
            self.assertEqual(response.getheader("X-Content-Type-Options"), "nosniff", path)
            self.assertEqual(response.getheader("Cache-Control"), "no-store", path)
            if kind:
                self.assertEqual(response.status, 200, path)
                self.assertTrue(response.getheader("Content-Type").startswith(kind), path)
        self.assertEqual(self.request("/nothing")[0].status, 404)
        self.assertEqual(self.request("/?range=year")[0].status, 400)
        self.assertEqual(self.request("/?from=5&to=1")[0].status, 400)
        self.assertEqual(self.request("/?lang=fr")[0].status, 400)

    def test_served_figures_equal_report_json(self):
        response, page = self.request("/?from=%d&to=%d" % (self.start, self.end))
        self.assertEqual(response.status, 200)
        self.assertNotIn("<script", page)
        self.assertNotIn("<style", page)
        done = run_host("report", "--home", self.home, "--user", USER, "--seed", SEED, "--from", str(self.start),
                        "--to", str(self.end), "--json")
        self.assertEqual(done.returncode, 0, done.stderr)
        report = json.loads(done.stdout)
        figures = FIGURE.findall(page)
        self.assertGreater(len(figures), 60)
        for source, number in figures:
            self.assertEqual(int(number), evaluate(report, source), source)

    def test_in_a_browser(self):
        from selenium import webdriver
        from selenium.webdriver.common.by import By
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.support.ui import WebDriverWait

        options = webdriver.ChromeOptions()
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--window-size=900,1600", "--lang=en-US", "--no-first-run", "--disable-extensions",
                         "--disable-background-networking", "--disable-sync", "--disable-component-update"):
            options.add_argument(argument)
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        try:
            driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                                      options=options)
        except Exception as error:  # the suite's machines have Chromium: say why it did not start
            self.fail("headless Chromium could not start: %s" % error)
        try:
            driver.set_page_load_timeout(60)
            driver.get(self.base + "/?range=week&lang=en")
            self.assertEqual(driver.title, "Network history of " + USER)

            labels = [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#apps svg text.bar-label")]
            self.assertEqual(sorted(labels), sorted(["Browser", "Mail", "Chat", "Music", "Cloud Drive"]))
            values = driver.find_elements(By.CSS_SELECTOR, "#apps svg text.bar-value")
            self.assertEqual(len(values), 10)
            self.assertTrue(all(re.fullmatch(r"[0-9.]+ (B|KiB|MiB|GiB)", v.text) for v in values),
                            [v.text for v in values])
            tooltip = driver.find_element(By.CSS_SELECTOR, "#apps svg g.bar title").get_attribute("textContent")
            self.assertRegex(tooltip, r" sent [0-9.]+ (B|KiB|MiB) \([0-9]+ bytes\)$")
            zone = driver.find_element(By.XPATH, "//section[@id='zones']//span[@class='zone'][@title='广东']")
            self.assertEqual(zone.text, "Guangdong")
            # The linked stylesheet applied under the policy.
            nav = driver.find_element(By.CSS_SELECTOR, "nav.ranges")
            self.assertEqual(nav.value_of_css_property("display"), "flex")

            # Another range, chosen on the page.
            # A click returns before the navigation it starts has finished
            # (on two busy cores, well before): wait for the new page.
            driver.find_element(By.LINK_TEXT, "Last hour").click()
            WebDriverWait(driver, 60).until(lambda d: "range=hour" in d.current_url)
            WebDriverWait(driver, 60).until(
                lambda d: [e.text for e in d.find_elements(By.CSS_SELECTOR, "nav.ranges a.active")] == ["Last hour"])
            start = int(driver.find_element(By.CSS_SELECTOR, "time[data-f='/start']").get_attribute("data-v"))
            end = int(driver.find_element(By.CSS_SELECTOR, "time[data-f='/end']").get_attribute("data-v"))
            self.assertEqual(end - start, 3600000)

            # Traffic stored by another process shows on reload.
            self.assertNotIn("203.0.113.99", driver.page_source)
            later = run_host("run", SCENARIO, "--home", self.home)
            self.assertEqual(later.returncode, 0, later.stderr)
            driver.refresh()
            peer = driver.find_element(By.XPATH, "//table[@class='peers']//th[text()='203.0.113.99']")
            self.assertTrue(peer.is_displayed())

            # A custom range through the page's form.
            driver.find_element(By.NAME, "from").send_keys("")  # keeps the value the page filled in
            driver.find_element(By.CSS_SELECTOR, "nav.ranges button[type=submit]").click()
            WebDriverWait(driver, 60).until(lambda d: "from=" in d.current_url)
            WebDriverWait(driver, 60).until(
                lambda d: len(d.find_elements(By.CSS_SELECTOR, "nav.ranges form.active")) == 1)

            driver.get(self.base + "/?range=day&lang=en")
            shot = os.path.join(OUTPUT, "served-view.png")
            self.assertTrue(driver.save_screenshot(shot))
            # On paper the range chooser goes and the charts stay.
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
            self.assertEqual(driver.find_element(By.CSS_SELECTOR, "nav.ranges").value_of_css_property("display"),
                             "none")
            self.assertTrue(driver.find_element(By.CSS_SELECTOR, "#apps svg").is_displayed())
            driver.save_screenshot(os.path.join(OUTPUT, "served-view-print.png"))
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
            problems = [entry["message"] for entry in driver.get_log("browser")
                        if "Content Security Policy" in entry["message"] or entry["level"] == "SEVERE"]
            self.assertEqual(problems, [])
        finally:
            driver.quit()

        with open(shot, "rb") as png:
            width, height, step, rows = png_pixels(png.read())
        self.assertGreaterEqual((width, height), (900, 1000))
        colours, inked = set(), 0
        for row in rows[::4]:
            for x in range(0, width * step, step * 4):
                pixel = tuple(row[x:x + 3])
                colours.add(pixel)
                inked += pixel != (255, 255, 255)
        self.assertGreater(inked, len(rows[::4]) * (width // 4) // 50, "the screenshot is nearly blank")
        for bar in ((0x00, 0x72, 0xB2), (0xE6, 0x9F, 0x00), (0x00, 0x9E, 0x73)):
            self.assertIn(bar, colours, "no bar of colour %r in the screenshot" % (bar,))


if __name__ == "__main__":
    HOST_PROGRAM, OUTPUT = sys.argv[1], sys.argv[2]
    os.makedirs(OUTPUT, exist_ok=True)
    unittest.main(argv=[sys.argv[0], "-v"])
