"""Questions to and actions on the X server of a DesktopSession, through
xdotool, wmctrl, xprop and xwininfo: geometry, window-manager state, focus,
keys, closing."""

import re
from collections import namedtuple

from desktop_session import wait_until

Geometry = namedtuple("Geometry", "x y width height")


def geometry(desktop, window):
    """The window's client area: its absolute position on the screen and size.
    (xwininfo's, not xdotool's: under a reparenting window manager xdotool
    counts the frame's offset twice.)"""
    out = desktop.command(["xwininfo", "-id", str(window)])
    def value(label):
        return int(re.search(rf"^\s*{label}:\s*(-?\d+)", out, re.MULTILINE).group(1))
    return Geometry(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                    value("Height"))


def net_wm_state(desktop, window):
    """The window manager's _NET_WM_STATE atoms of the window (a set of names)."""
    out = desktop.command(["xprop", "-id", str(window), "_NET_WM_STATE"], check=False)
    return set(re.findall(r"_NET_WM_STATE_\w+", out))


def is_minimized(desktop, window):
    return "_NET_WM_STATE_HIDDEN" in net_wm_state(desktop, window)


def is_viewable(desktop, window):
    out = desktop.command(["xwininfo", "-id", str(window)], check=False)
    return "Map State: IsViewable" in out


def active_window(desktop):
    out = desktop.command(["xdotool", "getactivewindow"], check=False).strip()
    return int(out) if out.isdigit() else None


def minimize(desktop, window):
    """Minimizes the window and waits until the window manager has done it."""
    desktop.command(["xdotool", "windowminimize", "--sync", str(window)])
    wait_until(lambda: is_minimized(desktop, window), what="the window to be minimized")


def wait_brought_forward(desktop, window):
    """Waits until the window is unminimized, shown and has the focus."""
    wait_until(lambda: not is_minimized(desktop, window) and is_viewable(desktop, window),
               what="the window to be unminimized and shown")
    wait_until(lambda: active_window(desktop) == window, what="the window to have the focus")


def activate(desktop, window):
    desktop.command(["xdotool", "windowactivate", "--sync", str(window)])


def resize(desktop, window, width, height):
    desktop.command(["xdotool", "windowsize", str(window), str(width), str(height)])


def move(desktop, window, x, y):
    desktop.command(["xdotool", "windowmove", str(window), str(x), str(y)])


def key(desktop, window, keys):
    """Types a key combination ("ctrl+w") into the focused window."""
    activate(desktop, window)
    desktop.command(["xdotool", "key", "--clearmodifiers", keys])


def close(desktop, window):
    """Asks the window to close, as its title bar's close button does: the
    window manager sends it WM_DELETE_WINDOW. (Not alt+F4 to the active
    window: under load the keystroke can reach the window manager after the
    focus has moved, and the request is lost.)"""
    desktop.command(["wmctrl", "-i", "-c", hex(window)])
