"""Two Quorl instances on a simulated LAN chat in a nearby channel.

Runs inside the LAN's first host namespace (web_nearby_chat.sh sets the LAN
up). Instance "ana" runs there; instance "bo" runs in the second host's
namespace with its own home folders, X server and session bus, driven through
a WebKitWebDriver that listens on that host's LAN address.
Both join #lunch and start nearby mode from their pages; ana also opens #dev.
bo's line that names ana reaches ana's #lunch once, with an unread mark, and
raises ana's alert window; bo's own line shows in bo's stream.

    nearby_chat.py <second host namespace> <second host address>
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "shell"))
from shell_app import QuorlUnderDriver, expect, quorl_binary, wait_until  # noqa: E402
from desktop_session import DEFAULT_TIMEOUT, DesktopSession, run_test  # noqa: E402
from webdriver import WebDriverSession, free_port  # noqa: E402

LINE = "ana: the noodle place by the river?"

# The page's own forms, used the way the user does: join channels, then start.
START = """
const [nick, channels] = arguments;
const $ = (id) => document.getElementById(id);
for (const name of channels) {
  $('join-input').value = name;
  $('join-form').requestSubmit();
}
$('nick').value = nick;
$('start-form').requestSubmit();
return true;
"""
OPEN = """
const [channel] = arguments;
[...document.querySelectorAll('.channel-item__name')].find((n) => n.textContent === channel).closest('button').click();
"""
SAY = OPEN + """
const $ = (id) => document.getElementById(id);
$('composer-input').value = arguments[1];
$('composer').requestSubmit();
return true;
"""
NICKS_NEARBY = "return [...document.querySelectorAll('.peer__nick')].map((e) => e.textContent);"
ROWS = """
return [...document.querySelectorAll('.row--msg')].map((row) => ({
  id: row.dataset.id, body: row.querySelector('.row__body').textContent,
}));
"""
UNREAD = """
const item = [...document.querySelectorAll('.channel-item')].find((i) => i.textContent.includes('lunch'));
const badge = item && item.querySelector('.badge');
return badge ? badge.textContent : null;
"""


class RemoteQuorl(WebDriverSession):
    """The application in another network namespace, behind a WebKitWebDriver
    that listens on that namespace's LAN address."""

    def __init__(self, desktop, netns, address):
        self.timeout = DEFAULT_TIMEOUT
        self.port = free_port()
        self.base = f"http://{address}:{self.port}"
        home = desktop.artifacts / "bo-home"
        folders = {key: home / key for key in ("home", "data", "config", "cache", "state", "runtime")}
        for path in folders.values():
            path.mkdir(parents=True, mode=0o700)
        env = {"HOME": str(folders["home"]), "XDG_DATA_HOME": str(folders["data"]),
               "XDG_CONFIG_HOME": str(folders["config"]), "XDG_CACHE_HOME": str(folders["cache"]),
               "XDG_STATE_HOME": str(folders["state"]), "XDG_RUNTIME_DIR": str(folders["runtime"])}
        # An X server and a session bus of its own, inside its namespace: an X
        # server's abstract socket cannot be reached from another namespace.
        self.driver = desktop.start(
            ["ip", "netns", "exec", netns, "xvfb-run", "-a", "-s", "-screen 0 1280x800x24 -nolisten tcp",
             "dbus-run-session", "--", "WebKitWebDriver", f"--port={self.port}", f"--host={address}"],
            name="webdriver-bo", env=env)
        wait_until(self._ready, self.timeout, "the second WebKitWebDriver to listen")
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": str(quorl_binary()), "args": ["--automation"]},
        }}}
        self.session = self._request("POST", "/session", capabilities)["sessionId"]
        self.wait_for("return document.readyState === 'complete' && !!window.__QUORL_IPC__",
                      what="bo's main page to load")


def main():
    netns, address = sys.argv[1], sys.argv[2]
    with DesktopSession("web_nearby_chat") as desktop:
        with QuorlUnderDriver(desktop) as ana, RemoteQuorl(desktop, netns, address) as bo:
            ana.page.execute(START, "ana", ["lunch", "dev"])
            bo.execute(START, "bo", ["lunch"])
            for name, page in (("ana", ana.page), ("bo", bo)):
                page.wait_for("return document.getElementById('status').dataset.state === 'on'",
                              what=f"{name}'s nearby mode to start")
            wait_until(lambda: "bo" in ana.page.execute(NICKS_NEARBY), what="bo in ana's peer list")
            wait_until(lambda: "ana" in bo.execute(NICKS_NEARBY), what="ana in bo's peer list")

            bo.execute(SAY, "lunch", LINE)
            sent = wait_until(lambda: [r for r in bo.execute(ROWS) if r["body"] == LINE],
                              what="bo's own line in bo's stream")
            expect(len(sent) == 1 and sent[0]["id"].startswith("n_"), f"bo's stream shows {sent}")

            wait_until(lambda: ana.page.execute(UNREAD) == "1", what="an unread mark on ana's #lunch")
            main_window = ana.main_window()
            wait_until(lambda: [w for w in ana.windows() if w != main_window],
                       what="ana's alert window for the line that names her")
            desktop.screenshot("alert.png")
            ana.page.execute(OPEN, "lunch")
            received = wait_until(lambda: ana.page.execute(ROWS), what="ana's #lunch to be drawn")
            expect(received == sent, f"ana's #lunch shows {received}, bo sent {sent}")


if __name__ == "__main__":
    run_test(main)
