"""Contrast of the operator pages' colours: text at least 4.5:1 and borders and chart lines at
least 3:1 against the backgrounds they sit on (WCAG 2 relative luminance), in the light theme
(app.css's first :root) and in the dark one (the :root inside its prefers-color-scheme: dark
block, over the light values it does not set). Colours are named by their custom property or
written out; prints every pair with its ratio, per theme.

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
    ("--muted", "--head-bg", 4.5, "table headers"),
    ("--muted", "--badge-bg", 4.5, "a plain badge"),
    ("--muted", "--block-bg", 4.5, "labels in the building blocks"),
    ("--muted", "--problem-bg", 4.5, "a reason on a problem row"),
    ("--muted", "--ok-bg", 4.5, "a tile's label on a green tile"),
    ("--muted", "--off-bg", 4.5, "a tile's label on an amber tile"),
    ("--muted", "--err-bg", 4.5, "a tile's label on a red tile"),
    ("--accent", "--surface", 4.5, "links"),
    ("--accent", "--problem-bg", 4.5, "links on a problem row"),
    ("--accent", "--hover-bg", 4.5, "links on a hovered row"),
    ("--accent", "--info-bg", 4.5, "links in a notice"),
    ("--on-accent", "--accent", 4.5, "the primary button"),
    ("--on-accent", "--accent-dark", 4.5, "the primary button hovered"),
    ("--bar-text", "--bar", 4.5, "the top bar"),
    ("--bar-text", "--nav-current", 4.5, "the current section in the top bar"),
    ("--ok", "--ok-bg", 4.5, "green badges and tile figures"),
    ("--off", "--off-bg", 4.5, "amber badges and tile figures"),
    ("--accent-dark", "--info-bg", 4.5, "the auto badge"),
    ("--err", "--err-bg", 4.5, "red badges, tile figures and error notices"),
    ("--err", "--surface", 4.5, "low fuel on a row"),
    ("--err", "--problem-bg", 4.5, "low fuel on a problem row"),
    ("--border", "--surface", 3, "borders of cards, tiles, inputs, buttons and tables"),
    ("--border", "--bg", 3, "card borders against the page"),
    ("--border", "--head-bg", 3, "the table header's border"),
    ("--border", "--block-bg", 3, "building block borders"),
    ("--border", "--problem-bg", 3, "row lines on a problem row"),
    ("--ok", "--ok-bg", 3, "a green tile's border"),
    ("--off", "--off-bg", 3, "an amber tile's border"),
    ("--err-border", "--err-bg", 3, "red tile and error notice borders"),
    ("--err-border", "--surface", 3, "the danger button's border"),
    ("--info-border", "--info-bg", 3, "a notice's border"),
    ("--accent", "--surface", 3, "the focus ring"),
    ("--chart-gold", "--surface", 3, "chart line: gold"),
    ("--chart-silver", "--surface", 3, "chart line: silver, axes"),
    ("--ok", "--surface", 3, "chart line: playing"),
    ("--err", "--surface", 3, "chart line: failing, errors"),
    ("--off", "--surface", 3, "chart line: stopped"),
    ("--accent-dark", "--surface", 3, "chart line: requests"),
    ("--chart-restart", "--surface", 3, "chart: restart marks"),
    ("--chart-axis", "--surface", 4.5, "chart axis labels"),
    ("--text", "--info-bg", 4.5, "the bulk bar and notices"),
    ("--accent-dark", "--surface", 4.5, "auto-run on a row"),
    ("--muted", "--hover-bg", 4.5, "a reason on a hovered row"),
    ("--text", "--badge-bg", 4.5, "text on a plain badge's background"),
    ("--accent", "--head-bg", 3, "a pressed tile's outline, the header's focus"),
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


def colours(block):
    return dict(re.findall(r"(--[\w-]+):\s*(#[0-9a-fA-F]{3,6})\s*;", block))


def main():
    css = open(sys.argv[1], encoding="utf-8").read()
    light = colours(re.search(r":root\s*{([^}]*)}", css).group(1))
    dark_block = re.search(r"@media\s*\(prefers-color-scheme:\s*dark\)\s*{\s*:root\s*{([^}]*)}", css)
    if not dark_block:
        sys.exit("no dark theme: @media (prefers-color-scheme: dark) { :root { ... } } is missing")
    dark = dict(light, **colours(dark_block.group(1)))
    bad = 0
    for theme, names in (("light", light), ("dark", dark)):
        for fg, bg, need, where in PAIRS:
            if fg.startswith("--") and fg not in names or bg.startswith("--") and bg not in names:
                print("%s: %s or %s is not set" % (theme, fg, bg))
                bad += 1
                continue
            a, b = names.get(fg, fg), names.get(bg, bg)
            r = ratio(a, b)
            ok = r >= need
            bad += not ok
            print("%-5s %5.2f:1 %s (at least %s:1)  %s on %s  %s" % (theme, r, "ok " if ok else "LOW", need, a, b, where))
    sys.exit("%d pairs below their contrast" % bad if bad else 0)


if __name__ == "__main__":
    main()
