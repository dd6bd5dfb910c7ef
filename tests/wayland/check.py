"""The app on Wayland, natively: it maps a toplevel and draws into it (from the client's own protocol
log and a screenshot from the compositor), and it answers a control activated over AT-SPI, the one way
into it a headless compositor without a seat leaves.

Started by run.sh with WAYLAND_DISPLAY naming a private weston and a private accessibility bus."""

import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "a11y"))
from screens import App, Failure, patient, pump  # noqa: E402

PAPER = "254,253,249"


def wait_for(predicate, what, timeout=15.0):
    end = time.monotonic() + patient(timeout)
    while time.monotonic() < end:
        if predicate():
            return
        pump(0.1)
    raise Failure(f"timed out waiting for {what}")


def protocol_problems(log):
    """What the client's own WAYLAND_DEBUG log must show: a toplevel titled Wrenfal, a buffer committed."""
    text = open(log, encoding="utf-8", errors="replace").read()
    wants = {
        "an xdg_toplevel titled Wrenfal": r'xdg_toplevel@\d+\.set_title\("Wrenfal"\)',
        "the toplevel configured by the compositor": r"xdg_toplevel@\d+\.configure\(",
        "a buffer attached to a surface": r"wl_surface@\d+\.attach\(wl_buffer@\d+",
        "a surface commit": r"wl_surface@\d+\.commit\(\)",
    }
    return [f"the protocol log shows no {what}" for what, pattern in wants.items() if not re.search(pattern, text)]


def paper_share(png):
    """The share of the screenshot in the window's paper colour."""
    histogram = subprocess.run(
        ["convert", png, "-format", "%c", "histogram:info:-"], capture_output=True, text=True, check=True
    ).stdout
    total = 0
    paper = 0
    for line in histogram.splitlines():
        match = re.match(r"\s*(\d+):\s*\(([\d,]+)", line)
        if match:
            count = int(match.group(1))
            total += count
            if match.group(2).startswith(PAPER):
                paper += count
    return paper / total if total else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    args.service = "http://127.0.0.1:9"
    args.fixture = ""

    frames = os.path.join(args.out, "frames.log")
    app = App(args, "wayland", env={"QT_QPA_PLATFORM": "wayland", "WAYLAND_DEBUG": "1", "WRENFAL_FRAME_LOG": frames})
    failed = []
    try:
        wait_for(lambda: any(n.name == "Wrenfal welcomes you" for n in app.nodes()), "the language screen")
        # The greeting animates: let a few seconds of frames pass before reading the frame log.
        pump(3)
        failed += protocol_problems(app.log.name)

        for old in os.listdir(args.out):
            if old.startswith("wayland-screenshot"):
                os.remove(os.path.join(args.out, old))
        subprocess.run(["weston-screenshooter"], cwd=args.out, check=True, timeout=patient(20))
        shots = [f for f in os.listdir(args.out) if f.startswith("wayland-screenshot")]
        if not shots:
            failed.append("weston-screenshooter wrote no screenshot")
        else:
            share = paper_share(os.path.join(args.out, shots[0]))
            print(f"screenshot {shots[0]}: {share:.1%} of it in the paper colour")
            if share < 0.2:
                failed.append(f"the screenshot shows the window's paper on only {share:.1%} of the output")

        button = [n for n in app.nodes() if n.name == "Wrenfal welcomes you"][0]
        button.accessible.queryAction().doAction(0)
        wait_for(lambda: any(n.name == "What should I call you?" for n in app.nodes()), "the name screen", 5)
    except Failure as failure:
        failed.append(str(failure))
    finally:
        app.quit()
    if os.path.exists(frames):
        print("frame runs:\n" + open(frames, encoding="utf-8").read())
    for problem in failed:
        print(f"not ok - {problem}")
    print("ok - the app shows its window on Wayland and answers" if not failed else f"{len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
