#!/usr/bin/env python3
"""The served view as a user meets it: netflow-host serve on loopback over a
demo's history and over a week of the widest values written by the test
(host_views_widest_history), read by plain HTTP requests and by headless
Chromium at 1280 and 390 pixels. Figures are checked against the rows the
test wrote.

    served_view_test.py NETFLOW_HOST WIDEST_HISTORY OUTPUT_FOLDER

The browser part fails (never skips) when Chromium cannot start: the
machines that run this suite have it installed.
"""
import datetime
import html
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
WIDEST_HISTORY = None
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


def format_bytes(n):
    """Bytes as every view prints them."""
    if n < 1024:
        return "%d B" % n
    value, units = float(n), ["B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"]
    unit = 0
    while value >= 1024.0 and unit + 1 < len(units):
        value /= 1024.0
        unit += 1
    return "%.1f %s" % (value, units[unit])


def day_edges(start, end):
    """The range's start, the local midnights inside it, its end."""
    edges, day = [start], datetime.date.fromtimestamp(start / 1000)
    while True:
        day += datetime.timedelta(days=1)
        midnight = int(time.mktime(day.timetuple())) * 1000
        if midnight >= end:
            break
        edges.append(midnight)
    return edges + [end]


def contrast(colour, ground=(255, 255, 255)):
    """The contrast ratio of two sRGB colours, as the accessibility guidelines define it."""
    def luminance(rgb):
        def part(c):
            c /= 255.0
            return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
        r, g, b = (part(c) for c in rgb)
        return 0.2126 * r + 0.7152 * g + 0.0722 * b
    high, low = sorted((luminance(colour), luminance(ground)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def start_server(home, *more):
    server = subprocess.Popen([HOST_PROGRAM, "serve", "--home", home, "--port", "0", "--lang", "en", *more],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    match = re.search(r"http://127\.0\.0\.1:([0-9]+)/", line)
    if not match:
        server.kill()
        raise AssertionError("serve did not say where it listens: %r %r" % (line, server.stderr.read()))
    return server, int(match.group(1))


def stop_server(server):
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def start_browser(test, width):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=%d,1600" % width, "--lang=en-US", "--no-first-run", "--disable-extensions",
                     "--disable-background-networking", "--disable-sync", "--disable-component-update",
                     "--hide-scrollbars"):
        options.add_argument(argument)
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    try:
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                                  options=options)
    except Exception as error:  # the suite's machines have Chromium: say why it did not start
        test.fail("headless Chromium could not start: %s" % error)
    driver.set_page_load_timeout(60)
    # The layout viewport exactly `width` CSS pixels wide, as on a phone.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": 1600, "deviceScaleFactor": 1, "mobile": width < 600})
    return driver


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

        cls.wide_home = tempfile.mkdtemp(prefix="netflow-served-wide-")
        now = int(time.time() * 1000)
        wrote = subprocess.run([WIDEST_HISTORY, cls.wide_home, str(now)], capture_output=True, text=True, timeout=60)
        assert wrote.returncode == 0, wrote.stderr
        cls.written = json.loads(wrote.stdout)
        cls.written_apps = {app["id"]: app for app in cls.written["apps"]}
        cls.wide_server, cls.wide_port = start_server(cls.wide_home, "--user", cls.written["user"], "--seed",
                                                      cls.written["seed"])
        cls.wide_base = "http://127.0.0.1:%d" % cls.wide_port

    @classmethod
    def tearDownClass(cls):
        stop_server(cls.server)
        stop_server(cls.wide_server)
        shutil.rmtree(cls.home, ignore_errors=True)
        shutil.rmtree(cls.wide_home, ignore_errors=True)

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

    def written_value(self, page, source):
        """What a figure of the served widest page must be, from the rows written."""
        words = source.split()
        if words[0] == "sum":
            return sum(self.written_value(page, p) for p in words[1:])
        parts = source.split("/")[1:]
        if parts in (["start"], ["end"]):
            return None  # the served week ends at the request's own now
        app = self.written_apps[page["order"][int(parts[1])]]
        field = {"send_flow": "send", "recv_flow": "recv", "count": "count", "duration": "duration",
                 "pass": "pass", "block": "block", "app_inc": "appInc", "data_inc": "dataInc",
                 "file_count": "files"}
        if parts[2] == "summary":
            return app[field[parts[3]]]
        if parts[2] == "domains":
            name = page["peers"][int(parts[1])][int(parts[3])]
            return next(d for d in app["domains"] if d["domain"] == name)[field[parts[5]]]
        if parts[2] == "trend":
            low, high = page["buckets"][int(parts[1])][int(parts[3])]
            return sum(s["bytes"] for s in app["stamps"] if low <= s["at"] < high)
        raise AssertionError("a figure the test cannot place: " + source)

    def read_wide_page(self, body):
        """The order of applications and peers the page lists, and its buckets' edges."""
        order = [html.unescape(m) for m in re.findall(r'<a href="#peers-[0-9]+" title="([^"]*)">', body)]
        peers = []
        for a in range(len(order)):
            part = body.split('<h3 id="peers-%d">' % a, 1)[1].split('<h3 id="peers-%d">' % (a + 1), 1)[0]
            names = [html.unescape(n) for n in re.findall(r'<th scope="row" class="address">([^<]*)</th>', part)]
            peers.append([n.replace("\\e", "\x1b").replace("\\a", "\a") for n in names])
        return {"order": order, "peers": peers}

    def test_served_figures_equal_the_written_rows(self):
        response, body = self.request_at(self.wide_port, "/?range=week")
        self.assertEqual(response.status, 200)
        page = self.read_wide_page(body)
        self.assertEqual(sorted(page["order"]), sorted(self.written_apps))
        # The buckets: the served week's local days (CTest sets the zone).
        start = int(re.search(r'data-f="/start" data-v="([0-9]+)"', body).group(1))
        end = int(re.search(r'data-f="/end" data-v="([0-9]+)"', body).group(1))
        edges = day_edges(start, end)
        page["buckets"] = [list(zip(edges, edges[1:])) for _ in page["order"]]
        figures = FIGURE.findall(body)
        self.assertGreater(len(figures), 60)
        for source, number in figures:
            expected = self.written_value(page, source)
            if expected is not None:
                self.assertEqual(int(number), expected, source)
        # Each application's buckets add up to the bytes written in the range.
        for a, app_id in enumerate(page["order"]):
            app = self.written_apps[app_id]
            in_week = sum(s["bytes"] for s in app["stamps"] if start <= s["at"] < end)
            self.assertEqual(in_week, app["send"] + app["recv"], app_id)  # the served week holds every row
            self.assertEqual(sum(self.written_value(page, "/apps/%d/trend/%d/flow" % (a, i))
                                 for i in range(len(page["buckets"][a]))), in_week, app_id)

    def request_at(self, port, path):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        connection.request("GET", path)
        response = connection.getresponse()
        body = response.read().decode("utf-8")
        connection.close()
        return response, body

    def check_layout(self, driver, width):
        """No horizontal overflow, no text under 11 px, names inside their charts."""
        from selenium.webdriver.common.by import By
        self.assertEqual(driver.execute_script("return window.innerWidth"), width)
        scroll = driver.execute_script("return document.documentElement.scrollWidth")
        self.assertLessEqual(scroll, width, "the page is %d px wide at %d px" % (scroll, width))
        small = driver.execute_script("""
            const out = [];
            for (const el of document.querySelectorAll('body *')) {
              const own = [...el.childNodes].some(n => n.nodeType === 3 && n.textContent.trim() !== '');
              if (!own || el.getClientRects().length === 0) continue;
              if (el.closest('details:not([open]) > :not(summary)')) continue;
              const size = parseFloat(getComputedStyle(el).fontSize);
              if (size < 11) out.push(el.tagName + ' ' + size + ' ' + el.textContent.slice(0, 40));
            }
            return out;""")
        self.assertEqual(small, [], "text under 11 px at %d px" % width)
        # Charts are never scaled, so their text keeps its size.
        self.assertEqual(driver.execute_script(
            "return [...document.querySelectorAll('svg.chart')].filter(s => s.hasAttribute('viewBox')).length"), 0)
        clipped = driver.execute_script("""
            const out = [];
            for (const t of document.querySelectorAll('svg.chart text')) {
              if (t.getClientRects().length === 0) continue;
              const box = t.getBoundingClientRect(), frame = t.ownerSVGElement.getBoundingClientRect();
              if (box.width > 0 && (box.left < frame.left - 1 || box.right > frame.right + 1)) out.push(t.textContent);
            }
            return out;""")
        self.assertEqual(clipped, [], "chart text past the chart's edge at %d px" % width)
        for table in driver.find_elements(By.CSS_SELECTOR, "table"):
            if table.is_displayed():
                right = driver.execute_script("return arguments[0].getBoundingClientRect().right", table)
                self.assertLessEqual(right, width + 0.5)

    def test_widest_values_in_a_browser_at_two_widths(self):
        from selenium.webdriver.common.by import By
        for width in (1280, 390):
            driver = start_browser(self, width)
            try:
                driver.get(self.wide_base + "/?range=week&lang=en")
                self.assertEqual(driver.execute_script("return document.documentElement.lang"), "en")
                self.check_layout(driver, width)
                body = driver.page_source
                order = [html.unescape(m) for m in re.findall(r'<a href="#peers-[0-9]+" title="([^"]*)">', body)]
                self.assertEqual(sorted(order), sorted(self.written_apps))
                # What a reader sees: each application's sent and received bytes
                # in its row, spoken by its bars.
                rows = driver.find_elements(By.CSS_SELECTOR, "table.summary tbody tr")
                self.assertEqual(len(rows), len(order))
                for row, app_id in zip(rows, order):
                    app = self.written_apps[app_id]
                    cells = {c.get_attribute("data-label"): c for c in row.find_elements(By.CSS_SELECTOR, "td")}
                    self.assertEqual(cells["Sent"].text.strip(), format_bytes(app["send"]), app_id)
                    self.assertEqual(cells["Received"].text.strip(), format_bytes(app["recv"]), app_id)
                bars = driver.find_elements(By.CSS_SELECTOR, "#apps svg g.bar[role=img]")
                self.assertEqual(len(bars), 2 * len(order))
                for i, app_id in enumerate(order):
                    app = self.written_apps[app_id]
                    self.assertIn(" sent %s (%d bytes)" % (format_bytes(app["send"]), app["send"]),
                                  bars[2 * i].get_attribute("aria-label"))
                    self.assertIn(" received %s (%d bytes)" % (format_bytes(app["recv"]), app["recv"]),
                                  bars[2 * i + 1].get_attribute("aria-label"))
                # Received bars stand out from the ground.
                for rect in driver.find_elements(By.CSS_SELECTOR, "#apps svg g.bar rect"):
                    fill = rect.get_attribute("fill").lstrip("#")
                    rgb = tuple(int(fill[k:k + 2], 16) for k in (0, 2, 4))
                    self.assertGreaterEqual(contrast(rgb), 3.0, fill)
                # The full IPv6 address in the peers, before the charts.
                address = "2001:0db8:85a3:0000:0000:8a2e:0370:7334"
                cell = driver.find_element(By.XPATH, "//table[contains(@class,'peers')]//th[text()='%s']" % address)
                self.assertTrue(cell.is_displayed())
                peers_top = driver.find_element(By.ID, "peers").location["y"]
                self.assertLess(peers_top, driver.find_element(By.ID, "trends").location["y"])
                # One scale for every chart; each chart's own on request.
                own = driver.find_elements(By.CSS_SELECTOR, "svg.chart.scale-own")
                self.assertTrue(own)
                self.assertFalse(any(o.is_displayed() for o in own))
                label = driver.find_element(By.CSS_SELECTOR, "label[for=own-scale]")
                driver.execute_script("arguments[0].scrollIntoView()", label)
                label.click()
                self.assertTrue(all(o.is_displayed() for o in own))
                self.assertFalse(any(s.is_displayed() for s in driver.find_elements(By.CSS_SELECTOR,
                                                                                    "svg.chart.scale-shared")))
                self.check_layout(driver, width)
                driver.save_screenshot(os.path.join(OUTPUT, "widest-%d.png" % width))
                problems = [entry["message"] for entry in driver.get_log("browser")
                            if "Content Security Policy" in entry["message"] or entry["level"] == "SEVERE"]
                self.assertEqual(problems, [])
            finally:
                driver.quit()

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
            self.assertEqual(driver.execute_script("return document.documentElement.lang"), "en")
            values = driver.find_elements(By.CSS_SELECTOR, "#apps svg text.bar-value")
            self.assertEqual(len(values), 10)
            self.assertTrue(all(re.fullmatch(r"[0-9.]+ (B|KiB|MiB|GiB)", v.text) for v in values),
                            [v.text for v in values])
            tooltip = driver.find_element(By.CSS_SELECTOR, "#apps svg g.bar").get_attribute("aria-label")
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
            peer = driver.find_element(By.XPATH, "//table[contains(@class,'peers')]//th[text()='203.0.113.99']")
            self.assertTrue(peer.is_displayed())

            # A custom range through the page's form, pressed as it came: its
            # end is empty and means now, so the newest traffic stays.
            self.assertEqual(driver.find_element(By.NAME, "to").get_attribute("value"), "")
            later = run_host("run", SCENARIO, "--home", self.home)
            self.assertEqual(later.returncode, 0, later.stderr)
            pressed = int(time.time() * 1000)
            driver.find_element(By.CSS_SELECTOR, "nav.ranges button[type=submit]").click()
            WebDriverWait(driver, 60).until(lambda d: "from=" in d.current_url)
            WebDriverWait(driver, 60).until(
                lambda d: len(d.find_elements(By.CSS_SELECTOR, "nav.ranges form.active")) == 1)
            end = int(driver.find_element(By.CSS_SELECTOR, "time[data-f='/end']").get_attribute("data-v"))
            self.assertGreaterEqual(end, pressed)
            peer = driver.find_element(By.XPATH, "//table[contains(@class,'peers')]//th[text()='203.0.113.99']")
            received = peer.find_element(By.XPATH, "../td[@data-label='Received']").text
            self.assertEqual(received, format_bytes(2 * 8765))  # both runs of the later traffic

            driver.get(self.base + "/?range=day&lang=en")
            shot = os.path.join(OUTPUT, "served-view.png")
            self.assertTrue(driver.save_screenshot(shot))
            # The zones come after the peers, below the first screen.
            driver.execute_script("document.getElementById('zones').scrollIntoView()")
            zones_shot = os.path.join(OUTPUT, "served-view-zones.png")
            self.assertTrue(driver.save_screenshot(zones_shot))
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

        colours = set()
        for picture in (shot, zones_shot):
            with open(picture, "rb") as png:
                width, height, step, rows = png_pixels(png.read())
            self.assertGreaterEqual((width, height), (900, 1000))
            inked = 0
            for row in rows[::4]:
                for x in range(0, width * step, step * 4):
                    pixel = tuple(row[x:x + 3])
                    colours.add(pixel)
                    inked += pixel != (255, 255, 255)
            self.assertGreater(inked, len(rows[::4]) * (width // 4) // 50, "the screenshot is nearly blank")
        for bar in ((0x00, 0x72, 0xB2), (0xD5, 0x5E, 0x00), (0x00, 0x9E, 0x73)):
            self.assertIn(bar, colours, "no bar of colour %r in the screenshots" % (bar,))


if __name__ == "__main__":
    HOST_PROGRAM, WIDEST_HISTORY, OUTPUT = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(OUTPUT, exist_ok=True)
    unittest.main(argv=[sys.argv[0], "-v"])
