#!/usr/bin/env python3
"""Loads the support form in headless Chromium, pastes a link, submits it and
checks the decoded report: its text, the escaped markup of a description, and
that no script ran. Chromium is driven over its DevTools pipe, so the page is
filled in and submitted as a user would, without any script of the page's own.

Then the pages a user who followed a link sees (no article, damaged link), in
English and German, and the insights pages, each at 1000 and at 480 pixels:
screenshots kept, no Content-Security-Policy violation or console error
reported over the protocol, no label that overflows its box at 480 pixels.

usage: browser_check.py CHROMIUM URL USER PASSWORD LINK ARTIFACT_DIR [PAGES_JSON]
PAGES_JSON: a list of {"name", "path", "lang", "accept", "expect": [...]}.
"""
import base64
import json
import os
import subprocess
import sys
import tempfile
import time


class Browser:
    def __init__(self, chromium, profile):
        flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--disable-dev-shm-usage", "--remote-debugging-pipe", "--window-size=1000,1400"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to run its sandbox as root
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # The pipe protocol reads commands on fd 3 and writes replies on fd 4.
        def child_fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)
        self.process = subprocess.Popen([chromium] + flags + ["about:blank"], preexec_fn=child_fds,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        pass_fds=(3, 4))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def _read_message(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise RuntimeError("Chromium closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=None, **params):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params}
        if session:
            command["sessionId"] = session
        os.write(self.to_browser, json.dumps(command).encode() + b"\0")
        while True:
            message = self._read_message()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(method + ": " + json.dumps(message["error"]))
                return message["result"]
            self.events.append(message)

    def wait_for(self, method, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    return self.events.pop(i)
            self.events.append(self._read_message())
        raise RuntimeError("no " + method)

    def close(self):
        try:
            self.call("Browser.close")
        except RuntimeError:
            pass
        self.process.wait(timeout=10)


def main():
    chromium, url, user, password, link, artifacts = sys.argv[1:7]
    pages = json.loads(sys.argv[7]) if len(sys.argv) > 7 else []
    os.makedirs(artifacts, exist_ok=True)
    with tempfile.TemporaryDirectory() as profile:
        browser = Browser(chromium, profile)
        try:
            check(browser, url, user, password, link, artifacts)
            for page in pages:
                check_page(browser, url, user, password, page, artifacts)
        finally:
            browser.close()
    print("browser check passed; screenshots in " + artifacts)


def check(browser, url, user, password, link, artifacts):
    target = browser.call("Target.createTarget", url="about:blank")["targetId"]
    session = browser.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
    for domain in ("Page", "Runtime", "Network", "Log"):
        browser.call(domain + ".enable", session)
    credentials = base64.b64encode((user + ":" + password).encode()).decode()
    browser.call("Network.setExtraHTTPHeaders", session, headers={"Authorization": "Basic " + credentials})

    def evaluate(expression):
        return browser.call("Runtime.evaluate", session, expression=expression, returnByValue=True)["result"].get("value")

    def screenshot(name):
        data = browser.call("Page.captureScreenshot", session, format="png")["data"]
        with open(os.path.join(artifacts, name), "wb") as file:
            file.write(base64.b64decode(data))

    browser.call("Page.navigate", session, url=url + "/support")
    browser.wait_for("Page.loadEventFired")
    assert evaluate("document.title") == "Read a link", evaluate("document.title")
    screenshot("support-form.png")

    # Pasted and submitted as a user would; this script is the browser's
    # automation, not the page's, which has none.
    evaluate("document.getElementById('link').value = " + json.dumps(link) + "; document.forms[0].submit(); 0")
    browser.wait_for("Page.loadEventFired")
    screenshot("support-report.png")
    text = evaluate("document.body.innerText")
    expect = ["What the link carries", "Error chain, each cause below its error", "0x0000001A", "<script>", "OS name",
              "free bytes"]
    missing = [e for e in expect if e not in text]
    assert not missing, "missing from the report page: %s\n%s" % (missing, text)
    assert evaluate("document.title") == "What the link carries"
    assert evaluate("document.scripts.length") == 0, "the page holds a script element"
    assert evaluate("document.querySelectorAll('[onerror],[onload],[onclick]').length") == 0
    assert evaluate("window.scriptRan === undefined"), "a script of the page ran"
    consoles = [e for e in browser.events if e.get("method") in ("Runtime.consoleAPICalled", "Runtime.exceptionThrown")]
    assert not consoles, "the page wrote to the console: %s" % consoles
    with open(os.path.join(artifacts, "support-report.txt"), "w") as file:
        file.write(text)


# What the protocol reports against a page: console errors, exceptions, CSP
# violations (as log entries and as issues).
# The page's own status (400 for a damaged link) is logged as a failed load:
# that one is the page's answer, not a fault of it.
def faults_of(events, page_url=None):
    faults = []
    for event in events:
        method = event.get("method")
        params = event.get("params", {})
        if method in ("Runtime.consoleAPICalled", "Runtime.exceptionThrown"):
            faults.append(event)
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
            entry = params["entry"]
            if not (entry.get("source") == "network" and entry.get("url") == page_url):
                faults.append(event)
        elif method == "Audits.issueAdded" and params.get("issue", {}).get("code") == "ContentSecurityPolicyIssue":
            faults.append(event)
    return faults


# Labels that do not fit their box at this width: their text would be cut or
# run over the next cell.
# Labels that do not fit their box at this width, or that are broken over
# lines: a code or a version split in two cannot be read.
OVERFLOWING = """
Array.from(document.querySelectorAll('th, label, h1, h2, h3, button, nav a, select, caption'))
  .filter(e => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).display !== 'inline')
  .map(e => e.tagName + ': ' + e.textContent.trim().slice(0, 60))
  .concat(Array.from(document.querySelectorAll('section.insight td, th')).filter(e => {
    const range = document.createRange();
    range.selectNodeContents(e);
    const lines = new Set(Array.from(range.getClientRects()).filter(r => r.width > 0).map(r => Math.round(r.bottom)));
    return lines.size > 1;
  }).map(e => 'broken: ' + e.textContent.trim().slice(0, 60)))
"""


def check_page(browser, url, user, password, page, artifacts):
    target = browser.call("Target.createTarget", url="about:blank")["targetId"]
    session = browser.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
    for domain in ("Page", "Runtime", "Network", "Log", "Audits"):
        browser.call(domain + ".enable", session)
    credentials = base64.b64encode((user + ":" + password).encode()).decode()
    browser.call("Network.setExtraHTTPHeaders", session, headers={"Authorization": "Basic " + credentials})
    browser.call("Emulation.setUserAgentOverride", session, userAgent="kblink-browser-test",
                 acceptLanguage=page.get("accept", "en"))

    def evaluate(expression):
        return browser.call("Runtime.evaluate", session, expression=expression, returnByValue=True)["result"].get("value")

    name = page["name"]
    for width in (1000, 480):
        browser.call("Emulation.setDeviceMetricsOverride", session, width=width, height=1400, deviceScaleFactor=1,
                     mobile=False)
        browser.events.clear()
        browser.call("Page.navigate", session, url=url + page["path"])
        browser.wait_for("Page.loadEventFired")
        time.sleep(0.2)  # reports of the load arrive after it
        browser.call("Runtime.evaluate", session, expression="0")
        data = browser.call("Page.captureScreenshot", session, format="png", captureBeyondViewport=True)["data"]
        with open(os.path.join(artifacts, "%s-%d.png" % (name, width)), "wb") as file:
            file.write(base64.b64decode(data))
        text = evaluate("document.body.innerText")
        missing = [e for e in page.get("expect", []) if e not in text]
        assert not missing, "%s: missing %s\n%s" % (name, missing, text)
        lang = evaluate("document.documentElement.lang")
        assert lang == page["lang"], "%s: lang is %r, not %r" % (name, lang, page["lang"])
        assert evaluate("document.scripts.length") == 0, name + ": the page holds a script element"
        faults = faults_of(browser.events, url + page["path"])
        assert not faults, "%s at %d px: %s" % (name, width, json.dumps(faults)[:2000])
        if width == 480:
            overflowing = evaluate(OVERFLOWING)
            assert not overflowing, "%s: labels overflow at 480 px: %s" % (name, overflowing)
            wide = evaluate("document.documentElement.scrollWidth")
            assert wide <= 480, "%s: the page is %d px wide at 480 px" % (name, wide)
        with open(os.path.join(artifacts, "%s-%d.txt" % (name, width)), "w") as file:
            file.write(text)
    browser.call("Target.closeTarget", targetId=target)


if __name__ == "__main__":
    main()
