#!/usr/bin/env python3
"""Reads pages in headless Chromium as a person sees them and prints, for
each, what the page shows: one JSON object per page on a line of its own.

    read_pages.py URL...

Each object: "url", "title", "text" (the page's rendered text), and "rows":
every table row and every element with a tooltip, each as "context" (the
heading it comes under: the last one before it), "text" (its rendered text) and
"tips" (the tooltips inside it, its own included). Exits 1, saying why,
when Chromium cannot start or a page cannot be read.
"""
import json
import shutil
import sys

READ = """
const rows = [];
// The heading a reader sees the element under: the last one before it.
const headings = [...document.querySelectorAll('h1, h2, h3')];
const contextOf = (element) => {
  let under = null;
  for (const h of headings) {
    if (h.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING) under = h;
  }
  return under ? under.textContent.trim() : '';
};
const tipsOf = (element) => {
  const tips = [];
  if (element.getAttribute && element.getAttribute('title')) tips.push(element.getAttribute('title'));
  for (const e of element.querySelectorAll('[title]')) tips.push(e.getAttribute('title'));
  for (const t of element.querySelectorAll('title')) tips.push(t.textContent);
  return tips;
};
for (const tr of document.querySelectorAll('tr')) {
  rows.push({context: contextOf(tr), text: tr.innerText, tips: tipsOf(tr)});
}
for (const g of document.querySelectorAll('svg g, svg text')) {
  const own = [...g.children].filter((c) => c.tagName.toLowerCase() === 'title').map((c) => c.textContent);
  if (own.length === 0) continue;
  rows.push({context: contextOf(g), text: g.textContent, tips: own});
}
return {title: document.title, text: document.body ? document.body.innerText : '', rows: rows};
"""


def main(urls):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,1600", "--lang=en-US", "--no-first-run", "--disable-extensions",
                     "--disable-background-networking", "--disable-sync", "--disable-component-update",
                     "--allow-file-access-from-files"):
        options.add_argument(argument)
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    try:
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                                  options=options)
    except Exception as error:  # say why, the test fails on it
        print("headless Chromium could not start: %s" % error, file=sys.stderr)
        return 1
    try:
        driver.set_page_load_timeout(60)
        for url in urls:
            driver.get(url)
            page = driver.execute_script(READ)
            page["url"] = url
            print(json.dumps(page, ensure_ascii=False), flush=True)
    except Exception as error:
        print("reading %s failed: %s" % (url, error), file=sys.stderr)
        return 1
    finally:
        driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
