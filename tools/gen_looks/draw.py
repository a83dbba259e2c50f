"""A tiny anti-aliased 2D painter for our icons, and a PNG writer.

Shapes are signed distance functions in pixels (negative inside); each is
painted only over its bounding box, with coverage 0.5 - distance.
"""
import math
import struct
import zlib


def hex_color(h, a=1.0):
    h = h.lstrip("#")
    return (int(h[0:2], 16) / 255, int(h[2:4], 16) / 255, int(h[4:6], 16) / 255, a)


def mix(c1, c2, t):
    return tuple(c1[i] + (c2[i] - c1[i]) * t for i in range(4))


def shade(c, f):
    return (min(1, c[0] * f), min(1, c[1] * f), min(1, c[2] * f), c[3])


class Canvas:
    def __init__(self, w=128, h=128):
        self.w, self.h = w, h
        self.px = [0.0] * (w * h * 4)  # premultiplied RGBA

    def paint(self, sdf, bbox, color, clip=None):
        x0, y0, x1, y1 = bbox
        x0 = max(0, int(math.floor(x0)) - 1)
        y0 = max(0, int(math.floor(y0)) - 1)
        x1 = min(self.w, int(math.ceil(x1)) + 2)
        y1 = min(self.h, int(math.ceil(y1)) + 2)
        r, g, b, a = color
        px = self.px
        w = self.w
        for y in range(y0, y1):
            fy = y + 0.5
            row = y * w
            for x in range(x0, x1):
                fx = x + 0.5
                d = sdf(fx, fy)
                if clip is not None:
                    d = max(d, clip(fx, fy))
                cov = 0.5 - d
                if cov <= 0:
                    continue
                if cov > 1:
                    cov = 1
                al = cov * a
                i = (row + x) * 4
                k = 1 - al
                px[i] = r * al + px[i] * k
                px[i + 1] = g * al + px[i + 1] * k
                px[i + 2] = b * al + px[i + 2] * k
                px[i + 3] = al + px[i + 3] * k

    def fill(self, color_at):
        """Paints every pixel with color_at(x, y) (a background)."""
        for y in range(self.h):
            for x in range(self.w):
                r, g, b, a = color_at(x + 0.5, y + 0.5)
                i = (y * self.w + x) * 4
                k = 1 - a
                self.px[i] = r * a + self.px[i] * k
                self.px[i + 1] = g * a + self.px[i + 1] * k
                self.px[i + 2] = b * a + self.px[i + 2] * k
                self.px[i + 3] = a + self.px[i + 3] * k

    def png(self):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                i = (y * self.w + x) * 4
                a = self.px[i + 3]
                if a <= 0:
                    raw += b"\0\0\0\0"
                    continue
                raw += bytes((int(round(min(1, self.px[i] / a) * 255)), int(round(min(1, self.px[i + 1] / a) * 255)),
                              int(round(min(1, self.px[i + 2] / a) * 255)), int(round(min(1, a) * 255))))

        def chunk(kind, data):
            c = struct.pack(">I", len(data)) + kind + data
            return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        ihdr = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
                chunk(b"IEND", b""))


# --- distance functions (pixel units) ---

def sd_ellipse(cx, cy, rx, ry, rot=0.0):
    c, s = math.cos(rot), math.sin(rot)
    m = min(rx, ry)

    def f(x, y):
        dx, dy = x - cx, y - cy
        if rot:
            dx, dy = dx * c + dy * s, -dx * s + dy * c
        # A close approximation of the distance to an ellipse.
        k = math.hypot(dx / rx, dy / ry)
        return (k - 1) * m
    r = max(rx, ry)
    return f, (cx - r, cy - r, cx + r, cy + r)


def sd_circle(cx, cy, r):
    return (lambda x, y: math.hypot(x - cx, y - cy) - r), (cx - r, cy - r, cx + r, cy + r)


def sd_segment(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0
    ll = dx * dx + dy * dy or 1e-9
    hw = w / 2

    def f(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / ll))
        return math.hypot(x - x0 - dx * t, y - y0 - dy * t) - hw
    return f, (min(x0, x1) - hw, min(y0, y1) - hw, max(x0, x1) + hw, max(y0, y1) + hw)


def sd_rrect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2, (y1 - y0) / 2
    r = min(r, hx, hy)

    def f(x, y):
        qx = abs(x - cx) - hx + r
        qy = abs(y - cy) - hy + r
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return f, (x0, y0, x1, y1)


def sd_arc(cx, cy, r, a0, a1, w):
    """A stroke along a circle from angle a0 to a1 (degrees, 0 = +x, clockwise on screen since y points down)."""
    a0r, a1r = math.radians(a0), math.radians(a1)
    p0 = (cx + r * math.cos(a0r), cy + r * math.sin(a0r))
    p1 = (cx + r * math.cos(a1r), cy + r * math.sin(a1r))
    span = (a1 - a0) % 360
    hw = w / 2

    def f(x, y):
        a = math.degrees(math.atan2(y - cy, x - cx))
        if (a - a0) % 360 <= span:
            return abs(math.hypot(x - cx, y - cy) - r) - hw
        return min(math.hypot(x - p0[0], y - p0[1]), math.hypot(x - p1[0], y - p1[1])) - hw
    return f, (cx - r - hw, cy - r - hw, cx + r + hw, cy + r + hw)


def sd_poly(pts):
    n = len(pts)

    def f(x, y):
        d = float("inf")
        inside = False
        j = n - 1
        for i in range(n):
            xi, yi = pts[i]
            xj, yj = pts[j]
            ex, ey = xj - xi, yj - yi
            ll = ex * ex + ey * ey or 1e-9
            t = max(0.0, min(1.0, ((x - xi) * ex + (y - yi) * ey) / ll))
            d = min(d, math.hypot(x - xi - ex * t, y - yi - ey * t))
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi + 1e-12) + xi:
                inside = not inside
            j = i
        return -d if inside else d
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return f, (min(xs), min(ys), max(xs), max(ys))


def star_points(cx, cy, r_out, r_in, n=5, rot=-90):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + i * 180 / n)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def heart_points(cx, cy, s, steps=40):
    pts = []
    for i in range(steps):
        t = 2 * math.pi * i / steps
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        pts.append((cx + x * s / 16, cy - y * s / 16))
    return pts


def half_plane(nx, ny, px, py):
    """Keeps the side where (p - point) · n <= 0."""
    return lambda x, y: (x - px) * nx + (y - py) * ny


# --- conveniences ---

class Painter(Canvas):
    def ellipse(self, cx, cy, rx, ry, color, rot=0.0, clip=None):
        f, b = sd_ellipse(cx, cy, rx, ry, rot)
        self.paint(f, b, color, clip)

    def circle(self, cx, cy, r, color, clip=None):
        f, b = sd_circle(cx, cy, r)
        self.paint(f, b, color, clip)

    def line(self, x0, y0, x1, y1, w, color, clip=None):
        f, b = sd_segment(x0, y0, x1, y1, w)
        self.paint(f, b, color, clip)

    def rrect(self, x0, y0, x1, y1, r, color, clip=None):
        f, b = sd_rrect(x0, y0, x1, y1, r)
        self.paint(f, b, color, clip)

    def arc(self, cx, cy, r, a0, a1, w, color):
        f, b = sd_arc(cx, cy, r, a0, a1, w)
        self.paint(f, b, color)

    def poly(self, pts, color, clip=None):
        f, b = sd_poly(pts)
        self.paint(f, b, color, clip)

    def star(self, cx, cy, r, color, inner=0.45, rot=-90):
        self.poly(star_points(cx, cy, r, r * inner, 5, rot), color)

    def heart(self, cx, cy, s, color):
        self.poly(heart_points(cx, cy, s), color)
