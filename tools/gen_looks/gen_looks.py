#!/usr/bin/env python3
"""Writes the pods' looks and the cosmetics catalogues into assets/.

  resources/Looks/SkinLooks.json        the look of every skin (293)
  resources/Characters/Skin_NNN.json    one character template per skin
  resources/Emoji/<Name>.json           the effect shown over a pod per emoji
  resources/CharacterPacks.json         the character catalogue
  resources/DanceModel.json             the 22 regular dances
  resources/TauntModel.json             the 17 epic dances
  resources/EmojiModel.json             the 51 emojis
  sprites/skins/skin_NNN.png            shop icons (128 x 128)
  sprites/emoji/<Name>.png              emoji pictures
  sprites/dances/dance_NN.png           dance icons

Everything is drawn from fixed seeds: running it twice gives the same bytes.
Usage: gen_looks.py [ASSETS_DIR]
"""
import json
import math
import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import draw  # noqa: E402
from draw import Painter, hex_color, mix, shade  # noqa: E402
import emoji_art  # noqa: E402

REGULAR = 263
EPIC = 30
STARTERS = {0, 1, 2, 18, 19, 20}
REGULAR_COST = 500   # coins
EPIC_COST = 50       # crowns
DANCE_COST = 300     # coins
TAUNT_COST = 40      # crowns
EMOJI_COST = 150     # coins
STARTER_EMOJIS = 4

PATTERNS = ["None", "Belly", "Stripes", "Band", "Spots", "Pants", "Gloves"]
FACES = ["Visor", "Dots", "Big", "Cyclops", "Shades", "Happy"]
HATS = ["None", "Antenna", "Cap", "Beanie", "TopHat", "PartyHat", "Ears", "Horns", "Propeller", "Bow", "Crown",
        "Helmet", "Halo"]
ACCESSORIES = ["None", "Scarf", "Backpack", "Bowtie", "Belt", "Cape", "Wings"]
REGULAR_HATS = HATS[:10]
REGULAR_ACCESSORIES = ACCESSORIES[:5]

EMOJIS = ["Angry", "Scream", "Blush", "Clench", "Cool", "Crazy", "Cry", "Cute", "Dead", "DeadTired", "Derp",
          "DerpGasp", "Disappointed", "Drool", "Evil", "Expressionless", "Happy", "Heart", "Injured", "Kiss",
          "Kissyface", "LOL", "Sweatdrop", "Mad", "Nauseous", "Nervous", "OwO", "Eyebrow", "Pleading", "Poop", "Puke",
          "Queasy", "Sad", "SadTear", "Scared", "Shocked", "Sick", "Silly", "Haha", "Smirk", "Wink", "Sinister",
          "Sleepy", "Smile", "Starstruck", "Teary", "ThumbsDown", "ThumbsUp", "UwU", "XD", "Yawn"]

# Body colours of the party, with the names the shop carries.
PALETTE = [
    ("Bubblegum", "#ff5c8d"), ("Sky", "#38adff"), ("Sunny", "#ffcc2e"), ("Lime", "#66db59"), ("Grape", "#a870ff"),
    ("Tangerine", "#ff8c33"), ("Mint", "#33dbcc"), ("Candy", "#ff80d9"), ("Ice", "#8ce6ff"), ("Cherry", "#f24d4d"),
    ("Kiwi", "#bff24d"), ("Cloud", "#f5f5f5"), ("Peach", "#ffb38c"), ("Ocean", "#2e6bff"), ("Forest", "#2e9e5b"),
    ("Lilac", "#d4a6ff"), ("Cocoa", "#8a5a3c"), ("Coal", "#40424d"), ("Lemon", "#fff266"), ("Coral", "#ff7566"),
]
SECOND = ["#ffffff", "#ffe14d", "#222634", "#ff5c8d", "#38adff", "#66db59", "#ff8c33", "#a870ff", "#33dbcc"]
HAT_COLORS = ["#ff4d4d", "#2e6bff", "#ffcc2e", "#33b35a", "#a870ff", "#ff8c33", "#222634", "#ffffff", "#ff80d9"]
EPIC_THEMES = [
    ("Golden", "#ffcf33", "#fff3b0", "#ffb700"), ("Silver", "#cfd6e0", "#ffffff", "#8aa0bf"),
    ("Obsidian", "#2a2438", "#ffcf33", "#7b3fe4"), ("Ruby", "#d81b45", "#ffcf33", "#ffe14d"),
    ("Emerald", "#18b56a", "#ffcf33", "#c8ffe0"), ("Royal", "#5b3fd1", "#ffcf33", "#ff4d8d"),
    ("Sapphire", "#1e5bd8", "#cfe6ff", "#ffcf33"), ("Rose Gold", "#f2a48c", "#fff0e6", "#ffcf33"),
    ("Frost", "#9fe8ff", "#ffffff", "#3f8cff"), ("Inferno", "#ff5a1f", "#ffd23f", "#3a1010"),
]
EPIC_NAMES = ["Knight", "Paladin", "Champion", "Monarch", "Guardian", "Legend", "Warden", "Hero", "Sovereign",
              "Titan"]

POD_RIG = "Pod"
KNIGHT_RIG = "Knight"
KNIGHT_SCALE = 1.3


def color_list(h):
    c = hex_color(h)
    return [round(c[0], 4), round(c[1], 4), round(c[2], 4), 1]


# ---------------------------------------------------------------- skin looks

def make_looks():
    rng = random.Random(20240611)
    looks, names = [], []
    seen = set()
    for i in range(REGULAR):
        if i in STARTERS:
            # The skins everyone starts with: plain and bright.
            body = [0, 1, 2, 3, 4, 5][sorted(STARTERS).index(i)]
            look = dict(body=PALETTE[body][1], second="#ffffff", hat=HAT_COLORS[body % len(HAT_COLORS)],
                        pattern="None" if i < 3 else "Belly", face="Visor", hatKind="None", accessory="None")
            key = (look["body"], look["pattern"], look["face"], look["hatKind"], look["accessory"])
        else:
            while True:
                body = rng.randrange(len(PALETTE))
                look = dict(body=PALETTE[body][1], second=rng.choice(SECOND), hat=rng.choice(HAT_COLORS),
                            pattern=rng.choice(PATTERNS), face=rng.choice(FACES), hatKind=rng.choice(REGULAR_HATS),
                            accessory=rng.choice(REGULAR_ACCESSORIES))
                if look["second"] == look["body"]:
                    continue
                key = (look["body"], look["pattern"], look["face"], look["hatKind"], look["accessory"])
                if key not in seen:
                    break
        seen.add(key)
        look["epic"] = False
        look["scale"] = 1.0
        looks.append(look)
        cname = PALETTE[body][0]
        item = look["hatKind"] if look["hatKind"] != "None" else look["pattern"] if look["pattern"] != "None" else "Pod"
        names.append(f"{cname} {item}")
    epic_hats = ["Crown", "Helmet", "Halo", "Horns"]
    epic_acc = ["Cape", "Wings"]
    for k in range(EPIC):
        theme = EPIC_THEMES[k % len(EPIC_THEMES)]
        look = dict(body=theme[1], second=theme[2], hat=theme[3], pattern=["Belly", "Band", "Stripes"][k % 3],
                    face=["Visor", "Big", "Shades"][(k // 3) % 3], hatKind=epic_hats[k % 4],
                    accessory=epic_acc[(k // 2) % 2], epic=True, scale=1.0)
        looks.append(look)
        names.append(f"{theme[0]} {EPIC_NAMES[(k * 7) % len(EPIC_NAMES)]}")
    return looks, names


def look_record(l):
    return {"bodyColor": color_list(l["body"]), "secondColor": color_list(l["second"]), "hatColor": color_list(l["hat"]),
            "pattern": PATTERNS.index(l["pattern"]), "face": FACES.index(l["face"]), "hat": HATS.index(l["hatKind"]),
            "accessory": ACCESSORIES.index(l["accessory"]), "epic": l["epic"], "scale": l["scale"]}


def load_rig(assets, name):
    return json.loads((assets / "animation/rigs" / f"{name}.json").read_text())


def skeleton(rig):
    """The rig's bones as nested template objects, the hips carrying the id "hips"."""
    nodes = {}
    roots = []
    for b in rig["bones"]:
        node = {"name": b["name"], "position": [round(v, 4) for v in b["position"]]}
        if any(b["rotation"]):
            node["rotation"] = b["rotation"]
        if b["name"] == "Hips":
            node["id"] = "hips"
        nodes[b["name"]] = node
        if b["parent"]:
            nodes[b["parent"]].setdefault("children", []).append(node)
        else:
            roots.append(node)
    return roots


def skin_template(i, pod_rig, knight_rig):
    epic = i >= REGULAR
    return {"object": {
        "name": f"Skin_{i:03d}",
        "components": [
            {"type": "PodAppearance", "looks": "Looks/SkinLooks", "skin": i,
             "rigScale": KNIGHT_SCALE if epic else 1},
            {"type": "KPickup", "hips": "#hips"},
        ],
        "children": [{"name": "Armature", "children": skeleton(knight_rig if epic else pod_rig)}],
    }}


# ---------------------------------------------------------------- skin icons

S = 62.0   # pixels per pod unit
OY = 118.0


def P(x, y):
    return 64 + x * S, OY - y * S


def pod_icon(l):
    img = Painter()
    body = hex_color(l["body"])
    c2 = hex_color(l["second"])
    hc = hex_color(l["hat"])
    ink = hex_color("#141419")
    white = hex_color("#ffffff")
    dark = hex_color("#1c2340")
    gold = hex_color("#ffcc33")
    blush = hex_color("#ff8ca6")
    epic = l["epic"]

    # Background: a soft tile in a pale tint of the body, or the epic purple with gold rays.
    if epic:
        top, bottom = hex_color("#4a2a9e"), hex_color("#1d1140")
        img.fill(lambda x, y: mix(top, bottom, y / 128))
        for a in range(0, 360, 30):
            r = math.radians(a)
            r2 = math.radians(a + 12)
            img.poly([(64, 58), (64 + 120 * math.cos(r), 58 + 120 * math.sin(r)),
                      (64 + 120 * math.cos(r2), 58 + 120 * math.sin(r2))], (1, 0.85, 0.3, 0.16))
        f, b = draw.sd_rrect(2, 2, 126, 126, 18)
        img.paint(lambda x, y: abs(f(x, y) + 3) - 3, b, gold)
    else:
        tint = mix(body, (1, 1, 1, 1), 0.72)
        tint2 = mix(body, (1, 1, 1, 1), 0.5)
        img.fill(lambda x, y: mix(tint, tint2, y / 128))

    bx0, by0 = P(-0.4, 1.44)
    bx1, by1 = P(0.4, 0.2)
    body_sdf, body_box = draw.sd_rrect(bx0, by0, bx1, by1, 0.4 * S)

    def clip_body(x, y):
        return body_sdf(x, y)

    # Behind the body.
    if l["accessory"] == "Cape":
        img.poly([P(-0.34, 1.0), P(0.34, 1.0), P(0.48, 0.3), P(-0.48, 0.3)], hc)
    if l["accessory"] == "Wings":
        for s in (-1, 1):
            x, y = P(0.42 * s, 0.98)
            img.ellipse(x, y, 0.24 * S, 0.1 * S, mix(c2, white, 0.3), rot=math.radians(-25 * s))
    if l["accessory"] == "Backpack":
        x0, y0 = P(-0.44, 1.05)
        x1, y1 = P(0.44, 0.55)
        img.rrect(x0, y0, x1, y1, 8, shade(hc, 0.8))
    # Legs and boots.
    foot = c2 if l["pattern"] == "Gloves" else shade(body, 0.6)
    limb = shade(body, 0.85)
    for s in (-1, 1):
        x, y = P(0.12 * s, 0.25)
        x2, y2 = P(0.12 * s, 0.12)
        img.line(x, y, x2, y2, 0.13 * S, limb)
        x, y = P(0.12 * s, 0.07)
        img.ellipse(x, y, 0.11 * S, 0.07 * S, foot)
    # Arms.
    for s in (-1, 1):
        x, y = P(0.34 * s, 0.9)
        x2, y2 = P(0.44 * s, 0.7)
        img.line(x, y, x2, y2, 0.12 * S, limb)
    # Body with a soft highlight.
    img.paint(body_sdf, body_box, body)
    img.paint(body_sdf, body_box, shade(body, 0.82), clip=lambda x, y: -(x - (bx0 + 0.62 * S)))
    hx, hy = P(-0.16, 1.2)
    img.ellipse(hx, hy, 0.1 * S, 0.16 * S, (1, 1, 1, 0.28), clip=clip_body)
    # Pattern.
    pat = l["pattern"]
    if pat == "Belly":
        x, y = P(0, 0.68)
        img.ellipse(x, y, 0.27 * S, 0.3 * S, c2, clip=clip_body)
    elif pat == "Stripes":
        for k in range(3):
            y = P(0, 0.56 + 0.15 * k)[1]
            img.rrect(0, y - 0.035 * S, 128, y + 0.035 * S, 0, c2, clip=clip_body)
    elif pat == "Band":
        y = P(0, 0.72)[1]
        img.rrect(0, y - 0.08 * S, 128, y + 0.08 * S, 0, c2, clip=clip_body)
    elif pat == "Spots":
        for ang, h in ((35, 0.72), (-45, 0.6), (100, 0.88), (-115, 0.74)):
            a = math.radians(ang)
            if math.cos(a) < -0.2:
                continue
            x, y = P(0.39 * math.sin(a), h)
            img.circle(x, y, 0.065 * S, c2, clip=clip_body)
    elif pat == "Pants":
        x, y = P(0, 0.46)
        img.ellipse(x, y, 0.44 * S, 0.3 * S, c2, clip=clip_body)
    if epic:
        y = P(0, 0.5)[1]
        img.rrect(0, y - 0.025 * S, 128, y + 0.025 * S, 0, gold, clip=clip_body)

    # Accessories in front.
    acc = l["accessory"]
    if acc == "Scarf":
        y = P(0, 0.9)[1]
        img.rrect(P(-0.42, 0)[0], y - 0.05 * S, P(0.42, 0)[0], y + 0.05 * S, 4, hc)
        x0, y0 = P(0.11, 0.88)
        x1, y1 = P(0.21, 0.66)
        img.rrect(x0, y0, x1, y1, 3, shade(hc, 0.9))
    elif acc == "Bowtie":
        x, y = P(0, 0.84)
        img.poly([(x, y), (x - 0.14 * S, y - 0.07 * S), (x - 0.14 * S, y + 0.07 * S)], hc)
        img.poly([(x, y), (x + 0.14 * S, y - 0.07 * S), (x + 0.14 * S, y + 0.07 * S)], hc)
        img.circle(x, y, 0.04 * S, shade(hc, 0.8))
    elif acc == "Belt":
        y = P(0, 0.6)[1]
        img.rrect(0, y - 0.04 * S, 128, y + 0.04 * S, 0, hex_color("#3b2a1a"), clip=clip_body)
        img.rrect(64 - 0.06 * S, y - 0.05 * S, 64 + 0.06 * S, y + 0.05 * S, 2, gold)
    elif acc == "Backpack":
        for s in (-1, 1):
            x0, y0 = P(0.2 * s, 1.0)
            x1, y1 = P(0.18 * s, 0.58)
            img.line(x0, y0, x1, y1, 0.045 * S, shade(hc, 0.8))

    # Face.
    face = l["face"]
    eye_y = P(0, 1.08)[1]

    def mouth():
        x, y = P(0, 1.0)
        img.arc(x, y - 2, 0.07 * S, 30, 150, 0.03 * S, ink)

    def cheeks():
        for s in (-1, 1):
            x, y = P(0.21 * s, 0.98)
            img.ellipse(x, y, 0.055 * S, 0.03 * S, (blush[0], blush[1], blush[2], 0.8))

    if face == "Visor":
        x, y = P(0, 1.06)
        img.ellipse(x, y, 0.29 * S, 0.17 * S, dark)
        img.ellipse(x - 0.12 * S, y - 0.08 * S, 0.08 * S, 0.03 * S, (1, 1, 1, 0.25))
        for s in (-1, 1):
            img.ellipse(64 + 0.11 * S * s, eye_y, 0.05 * S, 0.075 * S, white)
    elif face == "Dots":
        for s in (-1, 1):
            img.ellipse(64 + 0.12 * S * s, eye_y, 0.045 * S, 0.065 * S, ink)
            img.circle(64 + 0.12 * S * s + 1.2, eye_y - 1.8, 0.016 * S, white)
        cheeks()
        mouth()
    elif face == "Big":
        for s in (-1, 1):
            img.ellipse(64 + 0.12 * S * s, eye_y, 0.085 * S, 0.1 * S, white)
            img.ellipse(64 + 0.12 * S * s, eye_y + 1, 0.04 * S, 0.05 * S, ink)
        mouth()
    elif face == "Cyclops":
        img.circle(64, eye_y, 0.13 * S, white)
        img.circle(64, eye_y + 0.5, 0.06 * S, ink)
        img.circle(64 + 1.5, eye_y - 1.5, 0.018 * S, white)
        mouth()
    elif face == "Shades":
        for s in (-1, 1):
            img.ellipse(64 + 0.12 * S * s, eye_y, 0.09 * S, 0.06 * S, ink)
            img.ellipse(64 + 0.12 * S * s - 2, eye_y - 1.5, 0.03 * S, 0.012 * S, (1, 1, 1, 0.5))
        img.line(64 - 0.05 * S, eye_y - 1.5, 64 + 0.05 * S, eye_y - 1.5, 1.5, ink)
        mouth()
    elif face == "Happy":
        for s in (-1, 1):
            img.arc(64 + 0.12 * S * s, eye_y + 2, 0.05 * S, 200, 340, 0.03 * S, ink)
        cheeks()
        mouth()

    # Mitts over the body's sides.
    mitt = c2 if l["pattern"] == "Gloves" else body
    for s in (-1, 1):
        x, y = P(0.44 * s, 0.67)
        img.circle(x, y, 0.085 * S, mitt)
        img.circle(x, y, 0.085 * S, (0, 0, 0, 0.12), clip=lambda px, py, x=x: -(py - (OY - 0.67 * S) - 2))

    # Hat.
    hat = l["hatKind"]
    top_cut = lambda cy: (lambda x, y: y - cy)  # noqa: E731  keeps what is above cy
    if hat == "Antenna":
        x0, y0 = P(0, 1.43)
        x1, y1 = P(0, 1.58)
        img.line(x0, y0, x1, y1, 0.04 * S, dark)
        x, y = P(0, 1.63)
        img.circle(x, y, 0.07 * S, hc)
    elif hat == "Cap":
        x, y = P(0, 1.34)
        img.ellipse(x, y, 0.33 * S, 0.2 * S, hc, clip=top_cut(y))
        img.ellipse(x + 0.06 * S, y, 0.3 * S, 0.045 * S, c2)
    elif hat == "Beanie":
        x, y = P(0, 1.3)
        img.ellipse(x, y, 0.35 * S, 0.24 * S, hc, clip=top_cut(y))
        img.rrect(x - 0.35 * S, y - 0.04 * S, x + 0.35 * S, y + 0.04 * S, 3, c2)
        x, y = P(0, 1.6)
        img.circle(x, y, 0.085 * S, c2)
    elif hat == "TopHat":
        x0, y0 = P(-0.29, 1.47)
        x1, y1 = P(0.29, 1.43)
        img.rrect(x0, y0, x1, y1, 2, hc)
        x0, y0 = P(-0.17, 1.77)
        x1, y1 = P(0.17, 1.46)
        img.rrect(x0, y0, x1, y1, 2, hc)
        x0, y0 = P(-0.175, 1.53)
        x1, y1 = P(0.175, 1.47)
        img.rrect(x0, y0, x1, y1, 0, c2)
    elif hat == "PartyHat":
        pts = [P(-0.17, 1.42), P(0.17, 1.42), P(0, 1.76)]
        img.poly(pts, hc)
        for yy in (1.5, 1.62):
            y = P(0, yy)[1]
            img.rrect(0, y - 0.02 * S, 128, y + 0.02 * S, 0, c2, clip=draw.sd_poly(pts)[0])
        x, y = P(0, 1.77)
        img.circle(x, y, 0.05 * S, c2)
    elif hat == "Ears":
        for s in (-1, 1):
            x, y = P(0.22 * s, 1.42)
            img.ellipse(x, y, 0.095 * S, 0.105 * S, hc, rot=math.radians(15 * s))
            img.ellipse(x, y + 1, 0.05 * S, 0.06 * S, blush, rot=math.radians(15 * s))
    elif hat == "Horns":
        for s in (-1, 1):
            x0, y0 = P(0.17 * s, 1.4)
            x1, y1 = P(0.25 * s, 1.56)
            img.line(x0, y0, x1, y1, 0.07 * S, hc)
    elif hat == "Propeller":
        x, y = P(0, 1.39)
        img.ellipse(x, y, 0.21 * S, 0.12 * S, hc, clip=top_cut(y))
        x1, y1 = P(0, 1.56)
        img.line(x, y - 4, x1, y1, 0.03 * S, dark)
        img.ellipse(x1, y1, 0.27 * S, 0.03 * S, c2)
    elif hat == "Bow":
        for cx, cy in ((0.1, 1.43), (0.3, 1.36)):
            x, y = P(cx, cy)
            img.ellipse(x, y, 0.085 * S, 0.055 * S, hc, rot=math.radians(-20))
        x, y = P(0.2, 1.4)
        img.circle(x, y, 0.035 * S, c2)
    elif hat == "Crown":
        x0, y0 = P(-0.21, 1.52)
        x1, y1 = P(0.21, 1.42)
        img.rrect(x0, y0, x1, y1, 2, gold)
        for cx in (-0.18, 0, 0.18):
            img.poly([P(cx - 0.07, 1.51), P(cx + 0.07, 1.51), P(cx, 1.66)], gold)
            x, y = P(cx, 1.66)
            img.circle(x, y, 0.03 * S, gold)
        x, y = P(0, 1.47)
        img.circle(x, y, 0.035 * S, hc)
    elif hat == "Helmet":
        x, y = P(0, 1.36)
        img.ellipse(x, y, 0.42 * S, 0.26 * S, hc, clip=lambda px, py: py - (OY - 1.12 * S))
        img.ellipse(x - 0.15 * S, y - 0.08 * S, 0.08 * S, 0.04 * S, (1, 1, 1, 0.35))
        x0, y0 = P(-0.025, 1.18)
        x1, y1 = P(0.025, 1.02)
        img.rrect(x0, y0, x1, y1, 1, shade(hc, 0.8))
        x, y = P(0, 1.68)
        img.ellipse(x, y, 0.06 * S, 0.14 * S, c2)
    elif hat == "Halo":
        x, y = P(0, 1.66)
        f, b = draw.sd_ellipse(x, y, 0.2 * S, 0.055 * S)
        img.paint(lambda px, py: abs(f(px, py)) - 1.8, (b[0] - 3, b[1] - 3, b[2] + 3, b[3] + 3), gold)
    if epic:
        for sx, sy, r in ((18, 22, 7), (108, 30, 5), (100, 100, 6), (24, 96, 4)):
            img.star(sx, sy, r, (1, 0.92, 0.5, 1), inner=0.4)
    return img.png()


# ---------------------------------------------------------------- dances

def dance_icon(d):
    img = Painter()
    epic = d["epic"]
    rng = random.Random(1000 + d["dance"])
    hue_sets = [("#ff8a3d", "#ffcf5c"), ("#2ec4b6", "#a0f0e0"), ("#ff5c8d", "#ffb0c8"), ("#38adff", "#b0e0ff"),
                ("#66db59", "#c8f5b0"), ("#a870ff", "#dcc8ff")]
    if epic:
        top, bottom = hex_color("#4a2a9e"), hex_color("#1d1140")
    else:
        a, b = hue_sets[d["dance"] % len(hue_sets)]
        top, bottom = hex_color(b), hex_color(a)
    img.fill(lambda x, y: mix(top, bottom, y / 128))
    if epic:
        f, b = draw.sd_rrect(2, 2, 126, 126, 18)
        img.paint(lambda x, y: abs(f(x, y) + 3) - 3, b, hex_color("#ffcc33"))
    white = (1, 1, 1, 1)
    ink = hex_color("#1c2340")
    # A pod in the dance's pose: arm angles from the dance's first arm move.
    arms = {"chicken": (60, 60), "jazz_hands": (150, 150), "swim": (100, 20), "fist_pump": (160, 40),
            "shimmy_shoulders": (70, 110), "clap": (120, 120), "lasso": (175, 30), "wave_overhead": (165, 165),
            "floss": (40, 120), "sky_and_floor": (170, 10), "disco_point": (150, 20), "raise_roof": (170, 170),
            "windmill": (100, 100), "hands_on_hips": (45, 45), "sprinkler": (90, 140), "egypt": (90, 90),
            "robot": (95, 30)}
    la, ra = arms.get(d["arms"][0], (120, 60))
    tilt = rng.uniform(-12, 12)
    cx, cy = 64, 74
    rot = math.radians(tilt)

    def R(x, y):
        return cx + x * math.cos(rot) - y * math.sin(rot), cy + x * math.sin(rot) + y * math.cos(rot)
    # Legs.
    kick = rng.choice([0, 1, -1])
    for s in (-1, 1):
        x0, y0 = R(9 * s, 24)
        x1, y1 = R(11 * s + (12 * s if kick == s else 0), 40 - (6 if kick == s else 0))
        img.line(x0, y0, x1, y1, 9, white)
    # Arms: angle from straight down, outwards.
    for s, ang in ((-1, la), (1, ra)):
        a = math.radians(ang)
        x0, y0 = R(16 * s, -6)
        x1, y1 = R(16 * s + 26 * math.sin(a) * s, -6 + 26 * math.cos(a))
        img.line(x0, y0, x1, y1, 8, white)
        img.circle(x1, y1, 6.5, white)
    # Body and visor.
    pts = [R(-20, -30), R(20, -30), R(20, 26), R(-20, 26)]
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    f, _ = draw.sd_rrect(-20, -32, 20, 28, 20)

    def body(x, y):
        dx, dy = x - cx, y - cy
        lx = dx * math.cos(rot) + dy * math.sin(rot)
        ly = -dx * math.sin(rot) + dy * math.cos(rot)
        return f(lx, ly)
    img.paint(body, (min(xs) - 6, min(ys) - 6, max(xs) + 6, max(ys) + 6), white)
    vx, vy = R(0, -14)
    img.ellipse(vx, vy, 14, 8, ink, rot=rot)
    for s in (-1, 1):
        ex, ey = R(5.5 * s, -14)
        img.ellipse(ex, ey, 2.4, 3.6, white, rot=rot)
    # Music notes around.
    note = hex_color("#ffe14d") if epic else (1, 1, 1, 0.9)
    for nx, ny in ((22, 26), (106, 20), (110, 62)):
        nx += rng.uniform(-4, 4)
        ny += rng.uniform(-4, 4)
        img.ellipse(nx, ny + 10, 5, 4, note, rot=math.radians(-20))
        img.line(nx + 4, ny + 9, nx + 4, ny - 6, 2.2, note)
        img.line(nx + 4, ny - 6, nx + 10, ny - 3, 2.2, note)
    if epic:
        for sx, sy, r in ((20, 108, 6), (108, 104, 7)):
            img.star(sx, sy, r, hex_color("#ffe14d"), inner=0.4)
    return img.png()


# ---------------------------------------------------------------- emoji templates

def emoji_template(name):
    return {"object": {
        "name": f"Emoji_{name}",
        "components": [
            {"type": "RectTransform", "sizeDelta": [1, 1]},
            {"type": "EmojiPop", "face": "#face"},
            {"type": "ParticleSystem", "playOnAwake": False, "looping": False, "duration": 0.3, "burstCount": 10,
             "startLifetime": 0.45, "startSpeed": 2.2, "startSize": 0.18, "startColor": [1, 0.92, 0.45, 1],
             "endColor": [1, 1, 1, 0], "shapeRadius": 0.3, "maxParticles": 20, "look": 1},
        ],
        "children": [
            {"name": "Face", "id": "face", "components": [
                {"type": "RectTransform", "sizeDelta": [1, 1]},
                {"type": "Image", "sprite": f"emoji/{name}", "raycastTarget": False, "preserveAspect": True},
            ]},
        ],
    }}


# ---------------------------------------------------------------- output

def write_json(path, obj, compact=False):
    path.parent.mkdir(parents=True, exist_ok=True)
    text = json.dumps(obj, separators=(",", ":")) if compact else json.dumps(obj, indent=1)
    path.write_text(text + "\n")


def write_bytes(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists() and path.read_bytes() == data:
        return
    path.write_bytes(data)


def main():
    root = Path(__file__).resolve().parents[2]
    assets = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "assets"
    res = assets / "resources"
    pod_rig = load_rig(root / "assets", POD_RIG)
    knight_rig = load_rig(root / "assets", KNIGHT_RIG)

    looks, names = make_looks()
    count = REGULAR + EPIC
    write_json(res / "Looks/SkinLooks.json", {"asset": "SkinLooks", "fields": {"looks": [look_record(l) for l in looks]}})
    for i in range(count):
        write_json(res / f"Characters/Skin_{i:03d}.json", skin_template(i, pod_rig, knight_rig))
        write_bytes(assets / f"sprites/skins/skin_{i:03d}.png", pod_icon(looks[i]))
    cost = [0 if i in STARTERS else REGULAR_COST for i in range(REGULAR)] + [EPIC_COST] * EPIC
    packs = {"asset": "CharacterPacks", "fields": {
        "packName": "All Characters",
        "characterModels": [{"resource": f"Characters/Skin_{i:03d}"} for i in range(count)],
        "characterSprites": [f"skins/skin_{i:03d}" for i in range(count)],
        "characterNames": names,
        "cost": cost,
    }}
    write_json(res / "CharacterPacks.json", packs)

    dances = json.loads((root / "assets/animation/dances.json").read_text())["dances"]
    for d in dances:
        write_bytes(assets / f"sprites/dances/dance_{d['dance']:02d}.png", dance_icon(d))
    regular = [d for d in dances if not d["epic"]]
    epic = [d for d in dances if d["epic"]]
    write_json(res / "DanceModel.json", {"asset": "DanceModel", "fields": {
        "danceSprite": [f"dances/dance_{d['dance']:02d}" for d in regular],
        "cost": [0 if j == 0 else DANCE_COST for j in range(len(regular))]}})
    write_json(res / "TauntModel.json", {"asset": "DanceModel", "fields": {
        "danceSprite": [f"dances/dance_{d['dance']:02d}" for d in epic],
        "cost": [TAUNT_COST] * len(epic)}})

    for name in EMOJIS:
        write_bytes(assets / f"sprites/emoji/{name}.png", emoji_art.draw(name).png())
        write_json(res / f"Emoji/{name}.json", emoji_template(name))
    write_json(res / "EmojiModel.json", {"asset": "EmojiModel", "fields": {
        "emojiModel": [{"resource": f"Emoji/{n}"} for n in EMOJIS],
        "emojiSprite": [f"emoji/{n}" for n in EMOJIS],
        "cost": [0 if j < STARTER_EMOJIS else EMOJI_COST for j in range(len(EMOJIS))],
        "emoji": 0}})


if __name__ == "__main__":
    main()
