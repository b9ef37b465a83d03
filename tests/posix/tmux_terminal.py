"""A program at a real terminal for the tests: a tmux server of its own on a UTF-8 locale, typed
at with send-keys and read back with capture-pane."""
import os
import subprocess
import time
import unicodedata

ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")


class Terminal:
    def __init__(self, name, width, height, folder, command, scrollback=200, seconds=10, pause=0.05):
        """Starts command (the words of new-session) in folder, on a screen width by height, on
        the tmux server name. Its screen keeps scrollback lines above; a wait gives up after
        seconds, looking again every pause."""
        self.tmux = ["tmux", "-L", name, "-f", "/dev/null"]
        self.scrollback = scrollback
        self.seconds = seconds
        self.pause = pause
        subprocess.run(self.tmux + ["new-session", "-d", "-x", str(width), "-y", str(height), "-c", folder]
                       + command, env=ENV, check=True)

    def screen(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p", "-S", "-%d" % self.scrollback], env=ENV,
                              capture_output=True, text=True).stdout

    def wait_for(self, text, count=1, seconds=None):
        """The screen once text stands on it count times; an AssertionError with the screen when it
        never does."""
        deadline = time.time() + (self.seconds if seconds is None else seconds)
        while time.time() < deadline:
            shown = self.screen()
            if shown.count(text) >= count:
                return shown
            time.sleep(self.pause)
        raise AssertionError("never shown: %r\n%s" % (text, self.screen()))

    def type(self, text):
        """Types text as it is, then Enter."""
        subprocess.run(self.tmux + ["send-keys", "-l", text], env=ENV, check=True)
        subprocess.run(self.tmux + ["send-keys", "Enter"], env=ENV, check=True)

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], env=ENV, capture_output=True)


def columns_of(line, characters):
    """The display columns at which any of characters stands in line."""
    found, column = [], 0
    for ch in line:
        if ch in characters:
            found.append(column)
        column += 2 if unicodedata.east_asian_width(ch) in "WF" else 1
    return found
