#!/usr/bin/python3
"""The colour tracker written the way a user might write it with OpenCV, for comparison with
kinetrace-track: every frame read with cv2.VideoCapture, placed at the top-left of the 340 x 280
panel, each pixel selected when red, green and blue are all strictly greater than the thresholds,
the centre the mean of x + 1 and y + 1 rounded down (0 / 0 when nothing is selected). The panel
outside a smaller frame reads as the colour value -1 (red -1, green 0, blue 0), so it is selected
only when every threshold is that low. Prints the export file: T, X - x0, y0 - Y per frame.

usage: track_compare.py [--rgb R,G,B] --origin X,Y CLIP [OUTPUT]
"""
import argparse
import sys

import cv2
import numpy as np

PANEL_W, PANEL_H = 340, 280


def centre(frame, red, green, blue):
    shown = frame[:PANEL_H, :PANEL_W]  # OpenCV gives B, G, R
    h, w = shown.shape[:2]
    b, g, r = shown[:, :, 0].astype(np.int32), shown[:, :, 1].astype(np.int32), shown[:, :, 2].astype(np.int32)
    ys, xs = np.nonzero((r > red) & (g > green) & (b > blue))
    count, sum_x, sum_y = len(xs), int(xs.sum()) + len(xs), int(ys.sum()) + len(ys)
    if red < -1 and green < 0 and blue < 0:  # the panel around the frame
        panel = np.ones((PANEL_H, PANEL_W), dtype=bool)
        panel[:h, :w] = False
        ys, xs = np.nonzero(panel)
        count, sum_x, sum_y = count + len(xs), sum_x + int(xs.sum()) + len(xs), sum_y + int(ys.sum()) + len(ys)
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
    lines = ["T\tX\tY"]
    n = 0
    while True:
        ok, frame = capture.read()
        if not ok:
            break
        x, y = centre(frame, red, green, blue)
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
