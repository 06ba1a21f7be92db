#!/usr/bin/python3
"""The colour tracker written the way a user would write it at best with OpenCV, for comparison with
kinetrace-track: every frame read with cv2.VideoCapture and cut to the 340 x 280 panel it is shown
in (its top-left corner) before anything else touches it, each pixel selected when red, green and
blue are all strictly greater than the thresholds (cv2.inRange on the uint8 planes of the cut, no
copy of the frame, no per-pixel Python), the centre the mean of x + 1 and y + 1 rounded down (0 / 0
when nothing is selected), the count and sums from cv2.moments of the selection. The panel outside
a smaller frame reads as the colour value -1 (red -1, green 0, blue 0), so it is selected only when
every threshold is that low. Prints the export file: T, X - x0, y0 - Y per frame.

usage: track_compare.py [--rgb R,G,B] --origin X,Y CLIP [OUTPUT]
"""
import argparse
import sys

import cv2
import numpy as np

PANEL_W, PANEL_H = 340, 280


def outside_sums(h, w):
    """Count, sum of x + 1 and sum of y + 1 of the panel's pixels outside an h x w frame."""
    panel = np.ones((PANEL_H, PANEL_W), dtype=bool)
    panel[:h, :w] = False
    ys, xs = np.nonzero(panel)
    return len(xs), int(xs.sum()) + len(xs), int(ys.sum()) + len(ys)


class Tracker:
    def __init__(self, red, green, blue):
        # r > t is r >= t + 1; a bound past 255 selects nothing, one below 0 everything.
        self.lower = np.array([max(0, blue + 1), max(0, green + 1), max(0, red + 1)])  # OpenCV: B, G, R
        self.none = bool((self.lower > 255).any())
        self.upper = np.array([255, 255, 255])
        self.outside = red < -1 and green < 0 and blue < 0
        self.outside_of = {}  # frame size -> the sums of the panel around it

    def centre(self, frame):
        shown = frame[:PANEL_H, :PANEL_W]  # a view: nothing is copied
        h, w = shown.shape[:2]
        count = sum_x = sum_y = 0
        if not self.none:
            m = cv2.moments(cv2.inRange(shown, self.lower, self.upper), binaryImage=True)
            count = int(m["m00"])
            sum_x, sum_y = int(m["m10"]) + count, int(m["m01"]) + count
        if self.outside and (h < PANEL_H or w < PANEL_W):
            if (h, w) not in self.outside_of:
                self.outside_of[(h, w)] = outside_sums(h, w)
            c, sx, sy = self.outside_of[(h, w)]
            count, sum_x, sum_y = count + c, sum_x + sx, sum_y + sy
        if count == 0:
            return 0, 0
        return sum_x // count, sum_y // count  # both non-negative: rounding down is rounding towards zero


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rgb", default="100,100,100")
    parser.add_argument("--origin", required=True)
    parser.add_argument("clip")
    parser.add_argument("output", nargs="?")
    args = parser.parse_args()
    red, green, blue = (int(v) for v in args.rgb.split(","))
    x0, y0 = (int(v) for v in args.origin.split(","))

    capture = cv2.VideoCapture(args.clip)
    if not capture.isOpened():
        sys.exit(f"'{args.clip}' cannot be opened")
    tracker = Tracker(red, green, blue)
    lines = ["T\tX\tY"]
    n = 0
    while True:
        ok, frame = capture.read()
        if not ok:
            break
        x, y = tracker.centre(frame)
        lines.append(f"{40 * n}\t{x - x0}\t{y0 - y}")
        n += 1
    text = "".join(line + "\r\n" for line in lines)
    if args.output:
        with open(args.output, "w", newline="") as out:
            out.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
