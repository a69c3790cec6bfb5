"""Contrast of the operator pages' colours: text at least 4.5:1 and borders and chart lines at
least 3:1 against the backgrounds they sit on (WCAG 2 relative luminance). Colours are named by
their custom property in app.css's :root or written out; prints every pair with its ratio.

Usage: css_contrast.py app.css
"""
import re
import sys

# (foreground, background, least ratio, where)
PAIRS = [
    ("--text", "--surface", 4.5, "text on the cards"),
    ("--text", "--bg", 4.5, "text on the page"),
    ("--muted", "--surface", 4.5, "labels and hints on the cards"),
    ("--muted", "--bg", 4.5, "the footer on the page"),
    ("--muted", "#f8f9fb", 4.5, "table headers"),
    ("--muted", "#eef1f5", 4.5, "a plain badge"),
    ("--muted", "#fafbfd", 4.5, "labels in the building blocks"),
    ("--muted", "#fff6f6", 4.5, "a reason on a problem row"),
    ("--muted", "--ok-bg", 4.5, "a tile's label on a green tile"),
    ("--muted", "--off-bg", 4.5, "a tile's label on an amber tile"),
    ("--muted", "--err-bg", 4.5, "a tile's label on a red tile"),
    ("--accent", "--surface", 4.5, "links"),
    ("--accent", "#fff6f6", 4.5, "links on a problem row"),
    ("--accent", "#f8fafd", 4.5, "links on a hovered row"),
    ("--accent", "--info-bg", 4.5, "links in a notice"),
    ("#ffffff", "--accent", 4.5, "the primary button"),
    ("#ffffff", "--accent-dark", 4.5, "the primary button hovered"),
    ("--bar-text", "--bar", 4.5, "the top bar"),
    ("--bar-text", "#434c5a", 4.5, "the current section in the top bar"),
    ("--ok", "--ok-bg", 4.5, "green badges and tile figures"),
    ("--off", "--off-bg", 4.5, "amber badges and tile figures"),
    ("--accent-dark", "--info-bg", 4.5, "the auto badge"),
    ("--err", "--err-bg", 4.5, "red badges, tile figures and error notices"),
    ("--err", "--surface", 4.5, "low fuel on a row"),
    ("--err", "#fff6f6", 4.5, "low fuel on a problem row"),
    ("--border", "--surface", 3, "borders of cards, tiles, inputs, buttons and tables"),
    ("--border", "--bg", 3, "card borders against the page"),
    ("--border", "#f8f9fb", 3, "the table header's border"),
    ("--border", "#fafbfd", 3, "building block borders"),
    ("--border", "#fff6f6", 3, "row lines on a problem row"),
    ("--ok", "--ok-bg", 3, "a green tile's border"),
    ("--off", "--off-bg", 3, "an amber tile's border"),
    ("--err-border", "--err-bg", 3, "red tile and error notice borders"),
    ("--err-border", "--surface", 3, "the danger button's border"),
    ("--info-border", "--info-bg", 3, "a notice's border"),
    ("--accent", "--surface", 3, "the focus ring"),
    ("#9a6700", "--surface", 3, "chart line: gold"),
    ("#4b5563", "--surface", 3, "chart line: silver, axes"),
    ("--ok", "--surface", 3, "chart line: playing"),
    ("--err", "--surface", 3, "chart line: failing, errors"),
    ("--off", "--surface", 3, "chart line: stopped"),
    ("--accent-dark", "--surface", 3, "chart line: requests"),
    ("#5b6472", "--surface", 3, "chart: restart marks"),
]


def luminance(hex_colour):
    h = hex_colour.lstrip("#")
    if len(h) == 3:
        h = "".join(c * 2 for c in h)
    rgb = [int(h[i:i + 2], 16) / 255 for i in (0, 2, 4)]
    lin = [c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in rgb]
    return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]


def ratio(a, b):
    hi, lo = sorted((luminance(a), luminance(b)), reverse=True)
    return (hi + 0.05) / (lo + 0.05)


def main():
    css = open(sys.argv[1], encoding="utf-8").read()
    root = re.search(r":root\s*{([^}]*)}", css).group(1)
    names = dict(re.findall(r"(--[\w-]+):\s*(#[0-9a-fA-F]{3,6})\s*;", root))
    bad = 0
    for fg, bg, need, where in PAIRS:
        a, b = names.get(fg, fg), names.get(bg, bg)
        r = ratio(a, b)
        ok = r >= need
        bad += not ok
        print("%5.2f:1 %s (at least %s:1)  %s on %s  %s" % (r, "ok " if ok else "LOW", need, a, b, where))
    sys.exit("%d pairs below their contrast" % bad if bad else 0)


if __name__ == "__main__":
    main()
