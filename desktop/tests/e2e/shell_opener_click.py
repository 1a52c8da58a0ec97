#!/usr/bin/python3
"""A click on a link that opens a new window ("_blank") hands the link to the
system's handler, through the link opener's click script that every page of
the application carries, while a click that the page handles itself is left
to the page. The main page's own handler takes outside http(s) links, so the
link here is a "mailto:" one, which only the opener's script takes."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
from shell_app import QuorlUnderDriver, expect, recording_opener, wait_until  # noqa: E402
from desktop_session import DesktopSession, run_test  # noqa: E402

OPENED = "mailto:ann@example.net"
HANDLED = "mailto:bob@example.net"

# Two links on top of the page: one left to the opener, one whose click the
# page takes for itself.
ADD_LINKS = """
const [opened, handled] = arguments;
for (const [id, href] of [['opened', opened], ['handled', handled]]) {
  const link = document.createElement('a');
  link.id = id;
  link.href = href;
  link.target = '_blank';
  link.textContent = id;
  link.style.cssText = 'position: fixed; left: 20px; z-index: 9999; font-size: 24px;';
  link.style.top = id === 'opened' ? '60px' : '120px';
  document.body.append(link);
}
document.getElementById('handled').addEventListener('click', (event) => event.preventDefault());
"""


def main():
    with DesktopSession("shell_opener_click") as desktop:
        record = recording_opener(desktop)
        with QuorlUnderDriver(desktop) as quorl:
            quorl.page.execute(ADD_LINKS, OPENED, HANDLED)
            quorl.page.click("#handled")
            quorl.page.click("#opened")
            opened = wait_until(lambda: record.exists() and record.read_text().splitlines(),
                                what="the link to reach the system's handler")
            expect(opened == [OPENED], f"the system's handler was asked to open {opened}, expected [{OPENED!r}]")
            expect(quorl.page.execute("return location.href") == "quorl://localhost/index.html",
                   "the main page did not stay")


if __name__ == "__main__":
    run_test(main)
