"""Chromium's print of a page through one headless browser kept for the whole test process.

Starting headless Chromium for every reference print costs about 3 s of CPU time (the browser, its GPU, network
and renderer processes come up and go down each time); printing one more page in a browser that is already up
costs a small fraction of that. The browser is driven over its DevTools pipe (--remote-debugging-pipe): one tab,
navigated to each page in turn and printed with the settings of the command-line print (backgrounds, the page
size of the document's @page rules, no header and footer). A browser that fails or does not answer in time is
ended; the next print starts a new one.
"""

import atexit
import base64
import json
import os
import select
import shutil
import signal
import subprocess
import time

# The command-line flags the browser is started with, beside the pipe.
BROWSER_FLAGS = ("--headless", "--no-sandbox", "--disable-gpu")


class DevtoolsError(Exception):
    """The browser failed, closed its pipe or did not answer in time."""


class _Browser:
    def __init__(self, executable):
        self.executable = executable
        commands_read, self._commands = os.pipe()
        self._replies, replies_write = os.pipe()

        def attach_pipe():
            # The browser reads commands from descriptor 3 and writes replies to descriptor 4 (copied away first,
            # in case either end already has the other's number).
            commands, replies = os.dup(commands_read), os.dup(replies_write)
            os.dup2(commands, 3)
            os.dup2(replies, 4)

        self.process = subprocess.Popen(
            [executable, *BROWSER_FLAGS, "--remote-debugging-pipe", "about:blank"], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(3, 4),
            preexec_fn=attach_pipe, start_new_session=True)
        os.close(commands_read)
        os.close(replies_write)
        self._buffer = b""
        self._next_id = 0
        self.session = None
        self.screen_session = None
        self.screen_size = None

    def new_tab(self, *, deadline):
        """A new tab, attached, with its page and lifecycle events on: its session id."""
        target = self.call("Target.createTarget", {"url": "about:blank"}, deadline=deadline)["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                            deadline=deadline)["sessionId"]
        self.call("Page.enable", session=session, deadline=deadline)
        self.call("Page.setLifecycleEventsEnabled", {"enabled": True}, session=session, deadline=deadline)
        return session

    def send(self, method, params=None, session=None):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session is not None:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._commands, data):]
        return self._next_id

    def _message(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._replies], [], [], left)[0]:
                raise DevtoolsError("no answer in time")
            chunk = os.read(self._replies, 1 << 20)
            if not chunk:
                raise DevtoolsError("the browser closed its pipe")
            self._buffer += chunk
        raw, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(raw)

    def call(self, method, params=None, *, session=None, deadline):
        wanted = self.send(method, params, session)
        while True:
            message = self._message(deadline)
            if message.get("id") == wanted:
                if "error" in message:
                    raise DevtoolsError(f"{method}: {message['error'].get('message', message['error'])}")
                return message.get("result", {})

    def navigate(self, url, *, deadline, session=None):
        """Loads `url` in the tab (the print tab unless `session` names another) and returns once its load event
        has fired (matched by the navigation's loader, so a late event of an earlier page cannot end the wait)."""
        session = self.session if session is None else session
        wanted = self.send("Page.navigate", {"url": url}, session)
        loaded, loader = set(), None
        while loader is None or loader not in loaded:
            message = self._message(deadline)
            if message.get("id") == wanted:
                result = message.get("result", {})
                if "error" in message or result.get("errorText"):
                    raise DevtoolsError(f"navigating to {url}: {message.get('error') or result.get('errorText')}")
                loader = result.get("loaderId")
            elif message.get("method") == "Page.lifecycleEvent" and message.get("sessionId") == session:
                if message["params"].get("name") == "load":
                    loaded.add(message["params"].get("loaderId"))

    def close(self):
        for fd in (self._commands, self._replies):
            try:
                os.close(fd)
            except OSError:
                pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


_browser = None


def _end_browser():
    global _browser
    if _browser is not None:
        _browser.close()
        _browser = None


atexit.register(_end_browser)


def _kept_browser(executable, deadline):
    """The kept browser of `executable`, started with its print tab when there is none (or another one ran)."""
    global _browser
    executable = shutil.which(executable) or executable
    if _browser is not None and _browser.executable != executable:
        _end_browser()
    if _browser is None:
        _browser = _Browser(executable)
        _browser.session = _browser.new_tab(deadline=deadline)
    return _browser


def print_pdf(executable, url, seconds):
    """The PDF bytes of Chromium's print of `url`; DevtoolsError when the browser fails or takes longer than
    `seconds` (the browser is ended then)."""
    deadline = time.monotonic() + seconds
    try:
        browser = _kept_browser(executable, deadline)
        browser.navigate(url, deadline=deadline)
        result = browser.call("Page.printToPDF", {"printBackground": True, "preferCSSPageSize": True,
                                                  "displayHeaderFooter": False}, session=browser.session,
                              deadline=deadline)
        return base64.b64decode(result["data"])
    except (DevtoolsError, OSError, ValueError, KeyError) as error:
        _end_browser()
        raise DevtoolsError(str(error)) from error


def screenshot_png(executable, url, width, height, seconds):
    """The PNG bytes of Chromium's screen rendering of `url` in a viewport of `width` x `height` CSS pixels at one
    image pixel per CSS pixel, without scroll bars, as `--screenshot` with `--window-size`,
    `--force-device-scale-factor=1` and `--hide-scrollbars` makes it. It is taken in a tab of its own (the print
    tab keeps its settings); DevtoolsError as for print_pdf."""
    deadline = time.monotonic() + seconds
    try:
        browser = _kept_browser(executable, deadline)
        if browser.screen_session is None:
            browser.screen_session = browser.new_tab(deadline=deadline)
            browser.call("Emulation.setScrollbarsHidden", {"hidden": True}, session=browser.screen_session,
                         deadline=deadline)
        if browser.screen_size != (width, height):
            browser.call("Emulation.setDeviceMetricsOverride",
                         {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False},
                         session=browser.screen_session, deadline=deadline)
            browser.screen_size = (width, height)
        browser.navigate(url, deadline=deadline, session=browser.screen_session)
        result = browser.call("Page.captureScreenshot", {"format": "png"}, session=browser.screen_session,
                              deadline=deadline)
        return base64.b64decode(result["data"])
    except (DevtoolsError, OSError, ValueError, KeyError) as error:
        _end_browser()
        raise DevtoolsError(str(error)) from error
