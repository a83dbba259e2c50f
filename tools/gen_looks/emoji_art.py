"""The 51 emoji faces, drawn from a few shared features."""
import math

import draw as dr
from draw import Painter, hex_color, mix

INK = hex_color("#3a2412")
WHITE = (1, 1, 1, 1)
RED = hex_color("#e8333a")
PINK = hex_color("#ff7fa0")
TEAR = hex_color("#4fb3ff")
TONGUE = hex_color("#ff6b81")
MOUTH = hex_color("#5a1e1e")
YELLOW = ("#ffd84d", "#f5a623")
GREEN = ("#b5e06a", "#6fae3a")
RED_FACE = ("#ff7a4d", "#e0302a")
PALE = ("#ffe89a", "#c9c9e8")
BLUE_FACE = ("#ffd84d", "#7fb0ff")
PURPLE = ("#b57aff", "#7a3fd1")


def face(img, colors=YELLOW):
    top, bottom = hex_color(colors[0]), hex_color(colors[1])
    f, b = dr.sd_circle(64, 64, 56)
    img.paint(lambda x, y: abs(f(x, y) + 1) - 3, b, mix(bottom, (0, 0, 0, 1), 0.25))
    # A vertical gradient inside the disc, then a soft highlight.
    img.paint(f, b, top)
    img.paint(f, b, (bottom[0], bottom[1], bottom[2], 0.55), clip=lambda x, y: 64 - y + 6)
    img.paint(f, b, (bottom[0], bottom[1], bottom[2], 0.45), clip=lambda x, y: 90 - y)
    img.ellipse(44, 30, 18, 9, (1, 1, 1, 0.35), rot=math.radians(-25))


def dot_eyes(img, y=52, dx=20, rx=7, ry=10, look=0):
    for s in (-1, 1):
        img.ellipse(64 + dx * s, y, rx, ry, INK)
        img.circle(64 + dx * s + 2 + look, y - 3, 2.4, WHITE)


def big_eyes(img, y=52, dx=21, r=13, pupil=6, look=0, look_y=0):
    for s in (-1, 1):
        img.circle(64 + dx * s, y, r, WHITE)
        f, b = dr.sd_circle(64 + dx * s, y, r)
        img.paint(lambda x, y_, f=f: abs(f(x, y_)) - 1.2, (b[0] - 2, b[1] - 2, b[2] + 2, b[3] + 2), INK)
        img.circle(64 + dx * s + look, y + look_y, pupil, INK)
        img.circle(64 + dx * s + look + 2, y + look_y - 2, pupil * 0.35, WHITE)


def closed_eyes(img, y=54, dx=20, up=True, w=5):
    for s in (-1, 1):
        if up:
            img.arc(64 + dx * s, y + 5, 10, 200, 340, w, INK)   # ^ ^ (smiling)
        else:
            img.arc(64 + dx * s, y - 5, 10, 20, 160, w, INK)    # u u (sleepy)


def line_eyes(img, y=54, dx=20, w=5, half=10):
    for s in (-1, 1):
        img.line(64 + dx * s - half, y, 64 + dx * s + half, y, w, INK)


def x_eyes(img, y=52, dx=21, r=8):
    for s in (-1, 1):
        cx = 64 + dx * s
        img.line(cx - r, y - r, cx + r, y + r, 5, INK)
        img.line(cx - r, y + r, cx + r, y - r, 5, INK)


def brows(img, angle, y=34, dx=21, w=5, half=10):
    """angle > 0: inner ends down (angry); < 0: inner ends up (worried)."""
    for s in (-1, 1):
        a = math.radians(angle)
        cx = 64 + dx * s
        ix, iy = cx - s * half * math.cos(a), y + half * math.sin(a)
        ox, oy = cx + s * half * math.cos(a), y - half * math.sin(a)
        img.line(ix, iy, ox, oy, w, INK)


def smile(img, y=76, r=24, a0=25, a1=155, w=5):
    img.arc(64, y - r + 8, r, a0, a1, w, INK)


def frown(img, y=92, r=20, w=5):
    img.arc(64, y + r - 8, r, 215, 325, w, INK)


def grin(img, y=76, rx=28, ry=22, teeth=True, tongue=False):
    # An open D-shaped mouth: the lower half of an ellipse.
    img.ellipse(64, y, rx, ry, MOUTH, clip=lambda x, yy: y - yy)
    if teeth:
        img.rrect(64 - rx + 4, y, 64 + rx - 4, y + 7, 2, WHITE,
                  clip=dr.sd_ellipse(64, y, rx - 1, ry - 1)[0])
    if tongue:
        img.ellipse(64, y + ry - 6, rx * 0.5, 8, TONGUE, clip=dr.sd_ellipse(64, y, rx - 1, ry - 1)[0])


def o_mouth(img, y=86, rx=10, ry=13):
    img.ellipse(64, y, rx, ry, MOUTH)


def flat_mouth(img, y=86, half=16, w=5):
    img.line(64 - half, y, 64 + half, y, w, INK)


def wavy_mouth(img, y=88, half=22, w=4.5):
    pts = []
    for i in range(9):
        x = 64 - half + i * half / 4
        pts.append((x, y + (4 if i % 2 else -4)))
    for a, b in zip(pts, pts[1:]):
        img.line(a[0], a[1], b[0], b[1], w, INK)


def teeth_mouth(img, y=86, half=26, h=14):
    img.rrect(64 - half, y - h / 2, 64 + half, y + h / 2, 6, WHITE)
    f, b = dr.sd_rrect(64 - half, y - h / 2, 64 + half, y + h / 2, 6)
    img.paint(lambda x, yy: abs(f(x, yy)) - 1.3, (b[0] - 2, b[1] - 2, b[2] + 2, b[3] + 2), INK)
    img.line(64 - half, y, 64 + half, y, 2.2, INK)
    for k in (-2, -1, 0, 1, 2):
        img.line(64 + k * half / 3, y - h / 2, 64 + k * half / 3, y + h / 2, 2, INK)


def cheeks(img, y=72, alpha=0.55):
    for s in (-1, 1):
        img.ellipse(64 + 34 * s, y, 10, 6, (PINK[0], PINK[1], PINK[2], alpha))


def tear(img, x, y, s=1.0):
    img.poly([(x, y - 11 * s), (x - 6 * s, y), (x + 6 * s, y)], TEAR)
    img.circle(x, y + 1 * s, 6 * s, TEAR)


def stream(img, x, y0, y1):
    img.rrect(x - 5, y0, x + 5, y1, 4, TEAR)


def sweat(img, x=96, y=34):
    tear(img, x, y, 1.3)


def tongue_out(img, x=64, y=88):
    img.rrect(x - 9, y - 4, x + 9, y + 18, 9, TONGUE)
    img.line(x, y, x, y + 10, 2, hex_color("#d94a60"))


def heart(img, x, y, s, c=RED):
    img.heart(x, y, s, c)


def lips(img, x=66, y=86):
    img.ellipse(x, y - 4, 7, 5, MOUTH)
    img.ellipse(x, y + 5, 7, 5, MOUTH)


def draw(name):  # noqa: C901 — one entry per emoji
    img = Painter()
    n = name
    if n == "Poop":
        brown, dark = hex_color("#9b6434"), hex_color("#6e4220")
        img.ellipse(64, 100, 48, 18, dark)
        img.ellipse(64, 96, 46, 17, brown)
        img.ellipse(64, 72, 36, 15, dark)
        img.ellipse(64, 69, 34, 14, brown)
        img.ellipse(64, 48, 24, 12, dark)
        img.ellipse(64, 45, 22, 11, brown)
        img.poly([(52, 40), (76, 40), (70, 14)], brown)
        big_eyes(img, y=72, dx=14, r=9, pupil=4.5)
        smile(img, y=96, r=14, w=4)
        return img
    if n in ("ThumbsUp", "ThumbsDown"):
        skin, edge = hex_color("#ffd07a"), hex_color("#c98a2e")
        up = n == "ThumbsUp"

        def Y(y):
            return y if up else 128 - y
        # The fist, then the thumb.
        y0, y1 = sorted((Y(58), Y(112)))
        img.rrect(30, y0, 92, y1, 14, edge)
        img.rrect(32, y0 + 2, 90, y1 - 2, 12, skin)
        for k in range(3):
            yy = Y(72 + k * 13)
            img.line(62, yy, 88, yy, 3, edge)
        tx0, ty0 = 48, Y(62)
        tx1, ty1 = 56, Y(18)
        img.line(tx0, ty0, tx1, ty1, 24, edge)
        img.line(tx0, ty0, tx1, ty1, 20, skin)
        cuff = hex_color("#38adff") if up else hex_color("#ff5c5c")
        cy0, cy1 = sorted((Y(100), Y(118)))
        img.rrect(92, cy0, 108, cy1, 3, cuff)
        return img
    if n == "Heart":
        heart(img, 64, 66, 56, hex_color("#c8202a"))
        heart(img, 64, 64, 52, RED)
        img.ellipse(44, 40, 12, 7, (1, 1, 1, 0.45), rot=math.radians(-35))
        return img

    colors = YELLOW
    if n in ("Angry", "Mad"):
        colors = RED_FACE
    elif n in ("Nauseous", "Sick", "Queasy", "Puke"):
        colors = GREEN
    elif n in ("Scared", "Scream"):
        colors = BLUE_FACE
    elif n in ("Evil", "Sinister"):
        colors = PURPLE
    face(img, colors)

    if n == "Angry":
        brows(img, 25, y=38)
        dot_eyes(img, y=56, ry=8)
        frown(img, y=96)
    elif n == "Mad":
        brows(img, 30, y=38, w=6)
        dot_eyes(img, y=57, ry=7)
        teeth_mouth(img, y=90, half=22, h=12)
        img.line(94, 18, 104, 28, 4, hex_color("#a0101a"))
        img.line(104, 18, 94, 28, 4, hex_color("#a0101a"))
    elif n == "Scream":
        for s in (-1, 1):
            img.ellipse(64 + 20 * s, 48, 10, 14, WHITE)
            img.circle(64 + 20 * s, 50, 4, INK)
        img.ellipse(64, 92, 13, 22, MOUTH)
        for s in (-1, 1):
            img.ellipse(64 + 50 * s, 84, 10, 22, hex_color("#ffd07a"))
    elif n == "Blush":
        closed_eyes(img, up=True)
        cheeks(img, alpha=0.85)
        smile(img, y=84, r=18)
    elif n == "Clench":
        brows(img, -10, y=38)
        line_eyes(img, y=54, half=9)
        teeth_mouth(img)
    elif n == "Cool":
        img.rrect(26, 40, 60, 62, 10, INK)
        img.rrect(68, 40, 102, 62, 10, INK)
        img.line(20, 44, 108, 44, 5, INK)
        img.line(32, 46, 42, 46, 3, (1, 1, 1, 0.5))
        img.line(74, 46, 84, 46, 3, (1, 1, 1, 0.5))
        img.arc(70, 72, 18, 30, 120, 5, INK)
    elif n == "Crazy":
        img.circle(44, 50, 14, WHITE)
        img.circle(44, 50, 5, INK)
        img.circle(86, 54, 9, WHITE)
        img.circle(88, 56, 4, INK)
        grin(img, y=80, rx=24, ry=18, teeth=False, tongue=True)
    elif n == "Cry":
        closed_eyes(img, up=False)
        stream(img, 44, 60, 112)
        stream(img, 84, 60, 112)
        o_mouth(img, y=88, rx=14, ry=10)
    elif n == "Cute":
        big_eyes(img, y=56, r=14, pupil=8)
        cheeks(img, alpha=0.8)
        smile(img, y=88, r=10, w=4)
        heart(img, 104, 22, 12, PINK)
    elif n == "Dead":
        x_eyes(img)
        img.line(48, 88, 80, 86, 5, INK)
        tongue_out(img, x=70, y=88)
    elif n == "DeadTired":
        for s in (-1, 1):
            img.arc(64 + 20 * s, 48, 11, 20, 160, 4.5, INK)
            img.arc(64 + 20 * s, 58, 9, 30, 150, 3, hex_color("#a07bd0"))
        wavy_mouth(img, y=90, half=16)
    elif n == "Derp":
        img.circle(42, 50, 12, WHITE)
        img.circle(48, 54, 5, INK)
        img.circle(86, 50, 12, WHITE)
        img.circle(80, 44, 5, INK)
        smile(img, y=88, r=22, a0=20, a1=120)
        tongue_out(img, x=76, y=86)
    elif n == "DerpGasp":
        img.circle(42, 50, 12, WHITE)
        img.circle(46, 55, 5, INK)
        img.circle(86, 50, 12, WHITE)
        img.circle(82, 44, 5, INK)
        o_mouth(img, y=90, rx=12, ry=15)
    elif n == "Disappointed":
        brows(img, -12, y=40)
        closed_eyes(img, up=False, y=58)
        frown(img, y=96, r=16)
    elif n == "Drool":
        closed_eyes(img, up=True)
        smile(img, y=86, r=20)
        img.rrect(80, 80, 90, 108, 5, TEAR)
        img.circle(85, 108, 7, TEAR)
    elif n == "Evil":
        brows(img, 30, y=38)
        dot_eyes(img, y=56, ry=8)
        smile(img, y=84, r=26, w=5.5)
        for s in (-1, 1):
            img.poly([(64 + 34 * s, 16), (64 + 50 * s, 2), (64 + 48 * s, 26)], hex_color("#7a3fd1"))
    elif n == "Expressionless":
        line_eyes(img, y=52)
        flat_mouth(img, y=86, half=20)
    elif n == "Happy":
        closed_eyes(img, up=True)
        grin(img, y=74, rx=30, ry=26, teeth=True, tongue=True)
    elif n == "Injured":
        dot_eyes(img, y=54)
        frown(img, y=96, r=16)
        img.rrect(24, 20, 64, 34, 6, hex_color("#f5e0c0"))
        img.rrect(40, 14, 50, 40, 4, hex_color("#f5e0c0"))
        img.circle(45, 27, 3, RED)
    elif n == "Kiss":
        closed_eyes(img, up=True)
        lips(img)
        heart(img, 100, 80, 16)
    elif n == "Kissyface":
        dot_eyes(img, y=52)
        lips(img, x=62)
        cheeks(img, alpha=0.6)
        heart(img, 100, 26, 12)
    elif n == "LOL":
        closed_eyes(img, up=True, y=50)
        tear(img, 30, 64, 1.0)
        tear(img, 98, 64, 1.0)
        grin(img, y=74, rx=32, ry=28, teeth=True, tongue=True)
    elif n == "Haha":
        closed_eyes(img, up=True)
        grin(img, y=72, rx=34, ry=30, teeth=True, tongue=True)
    elif n == "XD":
        for s in (-1, 1):
            cx = 64 + 22 * s
            img.line(cx - 10 * s, 42, cx + 8 * s, 52, 5.5, INK)
            img.line(cx + 8 * s, 52, cx - 10 * s, 62, 5.5, INK)
        grin(img, y=74, rx=32, ry=28, teeth=True, tongue=True)
    elif n == "Sweatdrop":
        closed_eyes(img, up=True)
        smile(img, y=84, r=18)
        sweat(img, x=98, y=32)
    elif n == "Nauseous":
        brows(img, -15, y=38)
        dot_eyes(img, y=56, ry=8)
        wavy_mouth(img)
    elif n == "Nervous":
        brows(img, -18, y=36)
        dot_eyes(img, y=54, ry=9)
        teeth_mouth(img, y=88, half=22, h=12)
        sweat(img, x=100, y=36)
    elif n == "OwO":
        for s in (-1, 1):
            img.circle(64 + 24 * s, 52, 12, INK)
            img.circle(64 + 24 * s, 52, 7, WHITE)
        img.arc(56, 80, 8, 0, 180, 4.5, INK)
        img.arc(72, 80, 8, 0, 180, 4.5, INK)
        cheeks(img, y=74)
    elif n == "UwU":
        for s in (-1, 1):
            img.arc(64 + 22 * s, 48, 10, 20, 160, 5, INK)
        img.arc(56, 78, 8, 0, 180, 4.5, INK)
        img.arc(72, 78, 8, 0, 180, 4.5, INK)
        cheeks(img, y=72, alpha=0.8)
    elif n == "Eyebrow":
        img.line(30, 38, 52, 32, 5, INK)
        img.line(78, 28, 98, 22, 5, INK)
        dot_eyes(img, y=54)
        flat_mouth(img, y=88, half=16)
        img.line(78, 88, 86, 84, 5, INK)
    elif n == "Pleading":
        big_eyes(img, y=56, r=16, pupil=10, look_y=2)
        for s in (-1, 1):
            img.circle(64 + 21 * s - 4, 50, 3.5, WHITE)
        brows(img, -18, y=32)
        frown(img, y=98, r=12, w=4.5)
    elif n == "Puke":
        closed_eyes(img, up=False)
        img.ellipse(64, 86, 20, 12, MOUTH)
        img.poly([(48, 88), (80, 88), (96, 124), (32, 124)], hex_color("#8fd14f"))
        img.circle(40, 118, 8, hex_color("#8fd14f"))
        img.circle(88, 120, 8, hex_color("#8fd14f"))
    elif n == "Queasy":
        brows(img, -10, y=40)
        dot_eyes(img, y=56, ry=7)
        wavy_mouth(img, y=88, half=16)
        for s in (-1, 1):
            img.ellipse(64 + 34 * s, 74, 9, 5, hex_color("#5e9a2a", 0.6))
    elif n == "Sick":
        line_eyes(img, y=52, half=8)
        img.rrect(34, 70, 94, 100, 10, WHITE)
        img.line(34, 76, 14, 64, 3, WHITE)
        img.line(94, 76, 114, 64, 3, WHITE)
        img.line(44, 80, 84, 80, 2, hex_color("#b8c8d8"))
        img.line(44, 90, 84, 90, 2, hex_color("#b8c8d8"))
    elif n == "Sad":
        brows(img, -15, y=38)
        dot_eyes(img, y=56)
        frown(img)
    elif n == "SadTear":
        brows(img, -15, y=38)
        dot_eyes(img, y=56)
        frown(img)
        tear(img, 42, 78, 1.1)
    elif n == "Teary":
        big_eyes(img, y=54, r=14, pupil=8)
        for s in (-1, 1):
            img.ellipse(64 + 21 * s, 64, 12, 4, (TEAR[0], TEAR[1], TEAR[2], 0.8))
        frown(img, y=98, r=14)
    elif n == "Scared":
        brows(img, -20, y=30)
        big_eyes(img, y=52, r=12, pupil=4)
        teeth_mouth(img, y=90, half=22, h=14)
    elif n == "Shocked":
        big_eyes(img, y=50, r=14, pupil=5)
        o_mouth(img, y=92, rx=12, ry=16)
    elif n == "Silly":
        closed_eyes(img, up=True)
        img.circle(86, 50, 11, WHITE)
        img.circle(86, 50, 5, INK)
        smile(img, y=84, r=22)
        tongue_out(img, x=58, y=84)
    elif n == "Smirk":
        img.arc(44, 54, 10, 200, 340, 5, INK)
        img.arc(84, 54, 10, 200, 340, 5, INK)
        img.arc(74, 70, 20, 40, 110, 5, INK)
        img.line(44, 86, 70, 88, 5, INK)
    elif n == "Wink":
        dot_eyes(img, y=52)
        img.circle(84, 52, 11, (1, 0.85, 0.35, 1))
        img.arc(84, 56, 10, 200, 340, 5, INK)
        smile(img, y=86, r=22)
        cheeks(img, alpha=0.5)
    elif n == "Sinister":
        brows(img, 20, y=40)
        line_eyes(img, y=56, half=9)
        img.arc(64, 60, 30, 30, 150, 5, INK)
        img.poly([(54, 88), (60, 88), (57, 96)], WHITE)
        img.poly([(68, 88), (74, 88), (71, 96)], WHITE)
    elif n == "Sleepy":
        closed_eyes(img, up=False)
        o_mouth(img, y=88, rx=7, ry=6)
        img.rrect(92, 18, 108, 22, 1, INK)
        img.line(106, 22, 94, 34, 3, INK)
        img.rrect(92, 32, 108, 36, 1, INK)
        img.circle(44, 92, 6, (TEAR[0], TEAR[1], TEAR[2], 0.7))
    elif n == "Smile":
        dot_eyes(img, y=52)
        smile(img, y=84, r=24)
        cheeks(img, alpha=0.4)
    elif n == "Starstruck":
        for s in (-1, 1):
            img.star(64 + 22 * s, 52, 16, hex_color("#ffb400"))
            img.star(64 + 22 * s, 52, 11, hex_color("#fff27a"))
        grin(img, y=78, rx=24, ry=20, teeth=True)
    elif n == "Yawn":
        closed_eyes(img, up=False, y=50)
        img.ellipse(64, 90, 18, 22, MOUTH)
        img.ellipse(64, 100, 10, 8, TONGUE)
        img.ellipse(92, 90, 14, 10, hex_color("#ffd07a"))
    else:
        raise KeyError(f"no drawing for emoji {n}")
    return img
