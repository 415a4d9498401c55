"""Draws docs/geometry.svg: one root candidate's box over the mask grid, with
its end points, its centre, its turn and the cells whose centres it covers.

The box and the cell test are those of geometry/box_coverage.cc, written
again with numpy: run `python3 docs/make_geometry_figure.py > docs/geometry.svg`.
"""
import math

import numpy as np

FRAME_W, FRAME_H, GRID = 377.0, 365.0, 50
HALF_W, HALF_H = 40.0, 60.0           # the root part's box
X1, Y1, X2, Y2, ANGLE = 150, 120, 200, 220, 0.5

cx, cy = (X1 + X2) / 2, (Y1 + Y2) / 2
cos, sin = math.cos(ANGLE), math.sin(ANGLE)


def covers(px, py):
    """The box covers a point when the point, turned by +angle about the
    centre, lies in the upright box of half-extents HALF_W by HALF_H."""
    dx, dy = px - cx, py - cy
    u = dx * cos - sin * dy + cx
    v = dx * sin + dy * cos + cy
    return (cx - HALF_W <= u) & (u <= cx + HALF_W) & (cy - HALF_H <= v) & (v <= cy + HALF_H)


def to_frame(u, v):
    """A point of the upright box turned back by -angle: into the frame."""
    du, dv = u - cx, v - cy
    return du * cos + dv * sin + cx, -du * sin + dv * cos + cy


columns, rows = np.meshgrid(np.arange(1, GRID + 1), np.arange(1, GRID + 1))
centre_x, centre_y = (columns - 0.5) * FRAME_W / GRID, (rows - 0.5) * FRAME_H / GRID
inside = covers(centre_x, centre_y)

# The view: the part of the frame around the box, scaled up.
left, top, width, height, scale = 60.0, 50.0, 230.0, 250.0, 2.4
out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width * scale:.0f}" height="{height * scale + 70:.0f}" '
       f'viewBox="{left} {top} {width} {height + 70 / scale:.2f}" font-family="sans-serif" font-size="5">',
       f'<rect x="{left}" y="{top}" width="{width}" height="{height + 70 / scale:.2f}" fill="white"/>']
cell_w, cell_h = FRAME_W / GRID, FRAME_H / GRID
for r in range(GRID):
    for c in range(GRID):
        x, y = c * cell_w, r * cell_h
        if x + cell_w < left or x > left + width or y + cell_h < top or y > top + height:
            continue
        fill = "#9ecae1" if inside[r, c] else "none"
        out.append(f'<rect x="{x:.3f}" y="{y:.3f}" width="{cell_w:.3f}" height="{cell_h:.3f}" fill="{fill}" '
                   'stroke="#ddd" stroke-width="0.3"/>')
        out.append(f'<circle cx="{centre_x[r, c]:.3f}" cy="{centre_y[r, c]:.3f}" r="0.5" fill="#999"/>')
corners = [to_frame(cx + su * HALF_W, cy + sv * HALF_H) for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1))]
out.append('<polygon points="' + " ".join(f"{x:.3f},{y:.3f}" for x, y in corners) +
           '" fill="none" stroke="#d62728" stroke-width="1"/>')
axis_x = to_frame(cx + HALF_W, cy)
out.append(f'<line x1="{cx}" y1="{cy}" x2="{cx + 50}" y2="{cy}" stroke="#666" stroke-width="0.5" stroke-dasharray="2 1"/>')
out.append(f'<line x1="{cx}" y1="{cy}" x2="{axis_x[0]:.3f}" y2="{axis_x[1]:.3f}" stroke="#d62728" stroke-width="0.8"/>')
arc_end = (cx + 30 * cos, cy - 30 * sin)
out.append(f'<path d="M {cx + 30} {cy} A 30 30 0 0 0 {arc_end[0]:.3f} {arc_end[1]:.3f}" fill="none" stroke="#333" '
           'stroke-width="0.5"/>')
out.append(f'<text x="{cx + 32}" y="{cy - 6}">angle {ANGLE} rad</text>')
out.append(f'<text x="{axis_x[0] + 2:.1f}" y="{axis_x[1]:.1f}">box x axis</text>')
for x, y, label in ((X1, Y1, f"(x1, y1) = ({X1}, {Y1})"), (X2, Y2, f"(x2, y2) = ({X2}, {Y2})"),
                    (cx, cy, "centre: the mid point")):
    out.append(f'<circle cx="{x}" cy="{y}" r="1.5" fill="#333"/><text x="{x + 3}" y="{y + 2}">{label}</text>')
out.append(f'<line x1="{X1}" y1="{Y1}" x2="{X2}" y2="{Y2}" stroke="#333" stroke-width="0.4" stroke-dasharray="1 1"/>')
legend_y = top + height + 8
out.append(f'<text x="{left + 4}" y="{legend_y}">Root candidate {X1} {Y1} {X2} {Y2} {ANGLE}: box 2 x 40 by 2 x 60 '
           'frame units about the centre, turned by the angle (counterclockwise as seen, y down).</text>')
out.append(f'<text x="{left + 4}" y="{legend_y + 8}">Shaded: the {int(inside.sum())} cells whose centres '
           f'((c - 0.5) * 377 / 50, (r - 0.5) * 365 / 50) the box covers; grey dots: cell centres.</text>')
out.append("</svg>")
print("\n".join(out))
