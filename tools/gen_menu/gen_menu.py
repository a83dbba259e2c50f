#!/usr/bin/env python3
"""Writes the menu hub's authored data: the shop, ranks, crown shop, daily
reward, services and name box (UI/MenuHub), the options panel
(Managers/_OptionsManager), the item buttons, the rank badge, the house
advertisement card, the long-lived managers' templates, and the icons they
use (sprites/ui/*.png).

Run it after changing it and commit what it writes:
    python3 tools/gen_menu/gen_menu.py
"""
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "gen_looks"))
import draw  # noqa: E402

RES = os.path.join(ROOT, "assets", "resources")
SPRITES = os.path.join(ROOT, "assets", "sprites", "ui")

# --- palette ------------------------------------------------------------------------
INK = "#2b1d6b"        # dark text on light buttons
PANEL = [0.11, 0.09, 0.28, 1]
CARD = [0.2, 0.17, 0.45, 1]
BACKDROP = [0.03, 0.02, 0.1, 0.6]
YELLOW = "#ffd23f"
PINK = "#ff8fd8"
GREEN = "#5ee08a"
BLUE = "#6fa8ff"
GREY = "#8c8fb0"
WHITE = "#ffffff"

# --- the ladder's data --------------------------------------------------------------
# Rank r's XP threshold: every multiple of 10, rising by 10 more per rank.
EXP_LEVEL = [0]
for r in range(1, 40):
    EXP_LEVEL.append(EXP_LEVEL[-1] + 40 + 10 * r)
COIN_REWARDS = [50, 75, 100, 125, 150, 200, 250, 300, 400, 500]   # ranks 2, 6, … 38 (index rank // 4)
CROWN_REWARDS = [0, 2, 3, 4, 5, 6, 8, 10, 12, 15]                 # ranks 5, 9, … 37; [0] unused
assert len(EXP_LEVEL) == 40 and all(e % 10 == 0 for e in EXP_LEVEL)
assert all(a < b for a, b in zip(EXP_LEVEL, EXP_LEVEL[1:]))

ACHIEVEMENTS = [
    ("first_door_dash", "First through the doors (Door Dash)"),
    ("first_floor_is_fake", "First over the fake floor (Floor Is Fake)"),
    ("first_slide_away", "First past the sliding walls (Slide Away)"),
    ("first_ball_storm", "First through the cannon fire (Ball Storm)"),
    ("crowns_100", "A hundred crowns"),
    ("crowns_50", "Fifty crowns"),
    ("crowns_25", "Twenty-five crowns"),
    ("crowns_10", "Ten crowns"),
    ("crowns_5", "Five crowns"),
    ("crowns_1", "Your first crown"),
]
LEADERBOARDS = [("best_crowns", "Crowns"), ("best_rank", "Rank")]

# The web portals' smaller pack (Vexla, Trundo): the first four rows of regular
# skins, every starter among them. A prefix of the full catalogue, so a skin
# keeps its number in the save file, on the wire and on the pod.
LIMITED_SKINS = 24

LINKS = [
    "https://twitter.com/tumblepods",
    "https://www.facebook.com/tumblepodsgame",
    "https://discord.gg/tumblepods",
    "https://play.google.com/store/apps/details?id=com.tumblepods.game",
]
PRIVACY = "https://tumblepods.example.com/privacy"


# --- icons --------------------------------------------------------------------------

def paint(c, shape, color):
    c.paint(shape[0], shape[1], color)


def save_png(name, canvas):
    os.makedirs(SPRITES, exist_ok=True)
    with open(os.path.join(SPRITES, name + ".png"), "wb") as f:
        f.write(canvas.png())


def icons():
    # Toggles: a pill with its knob at the right (on) or the left (off).
    for name, col, knob_x in (("toggle_on", draw.hex_color(GREEN), 96), ("toggle_off", draw.hex_color("#5a5d7a"), 32)):
        c = draw.Canvas(128, 64)
        paint(c, draw.sd_rrect(2, 4, 126, 60, 28), col)
        paint(c, draw.sd_circle(knob_x, 32, 22), draw.hex_color(WHITE))
        save_png(name, c)
    # Quality choices: a filled or an outlined rounded box.
    c = draw.Canvas(96, 64)
    paint(c, draw.sd_rrect(2, 2, 94, 62, 14), draw.hex_color(YELLOW))
    save_png("choice_on", c)
    c = draw.Canvas(96, 64)
    paint(c, draw.sd_rrect(2, 2, 94, 62, 14), draw.hex_color("#c9cbe8"))
    save_png("choice_off", c)
    # A gear and a cross for the settings button's two looks.
    c = draw.Canvas(96, 96)
    teeth = []
    for k in range(8):
        a = k * math.pi / 4
        teeth.append(draw.sd_segment(48 + 26 * math.cos(a), 48 + 26 * math.sin(a), 48 + 40 * math.cos(a),
                                     48 + 40 * math.sin(a), 14)[0])
    ring = draw.sd_circle(48, 48, 30)[0]
    hole = draw.sd_circle(48, 48, 12)[0]
    gear = lambda x, y: max(min([ring(x, y)] + [t(x, y) for t in teeth]), -hole(x, y))
    c.paint(gear, (0, 0, 96, 96), draw.hex_color(WHITE))
    save_png("gear", c)
    c = draw.Canvas(96, 96)
    a, b = draw.sd_segment(24, 24, 72, 72, 14)[0], draw.sd_segment(72, 24, 24, 72, 14)[0]
    c.paint(lambda x, y: min(a(x, y), b(x, y)), (0, 0, 96, 96), draw.hex_color(WHITE))
    save_png("close", c)
    # Coin and crown.
    c = draw.Canvas(64, 64)
    paint(c, draw.sd_circle(32, 32, 29), draw.hex_color("#e0a81e"))
    paint(c, draw.sd_circle(32, 32, 23), draw.hex_color(YELLOW))
    paint(c, draw.sd_rrect(27, 18, 37, 46, 4), draw.hex_color("#e0a81e"))
    save_png("coin", c)
    c = draw.Canvas(64, 64)
    pts = [(6, 50), (6, 18), (20, 32), (32, 10), (44, 32), (58, 18), (58, 50)]
    paint(c, draw.sd_poly(pts), draw.hex_color(PINK))
    paint(c, draw.sd_rrect(6, 50, 58, 58, 2), draw.hex_color("#e05fb8"))
    save_png("crown", c)
    # A padlock.
    c = draw.Canvas(64, 64)
    paint(c, draw.sd_arc(32, 26, 13, 180, 360, 6), draw.hex_color("#d8dbf0"))
    paint(c, draw.sd_rrect(14, 26, 50, 56, 6), draw.hex_color("#d8dbf0"))
    paint(c, draw.sd_circle(32, 40, 5), draw.hex_color("#4a4d6e"))
    save_png("lock", c)
    # A star for the rank badge.
    c = draw.Canvas(96, 96)
    paint(c, draw.sd_poly(draw.star_points(48, 50, 44, 20)), draw.hex_color(YELLOW))
    save_png("rank_star", c)


# --- UI building --------------------------------------------------------------------

def rt(amin=(0.5, 0.5), amax=None, pos=(0, 0), size=(100, 100), pivot=(0.5, 0.5)):
    return {"type": "RectTransform", "anchorMin": list(amin), "anchorMax": list(amax or amin),
            "anchoredPosition": list(pos), "sizeDelta": list(size), "pivot": list(pivot)}


def fill_parent():
    return rt((0, 0), (1, 1), (0, 0), (0, 0))


def node(name, comps, children=(), id=None, active=True):
    n = {"name": name, "components": comps}
    if id:
        n["id"] = id
    if not active:
        n["active"] = False
    if children:
        n["children"] = list(children)
    return n


def image(color, sprite=None, raycast=True, sliced=False):
    c = {"type": "Image", "color": color, "raycastTarget": raycast}
    if sprite:
        c["sprite"] = sprite
    if sliced:
        c["imageType"] = 1
    return c


def text(t, size=36, color=WHITE, bold=False, align=4, outline=0):
    c = {"type": "Text", "text": t, "fontSize": size, "color": color, "raycastTarget": False, "alignment": align}
    if bold:
        c["fontStyle"] = 1
    if outline:
        c["outlineWidth"] = outline
    return c


def label(name, t, size=36, color=WHITE, bold=True, id=None, rect=None, align=4, outline=0):
    return node(name, [rect or fill_parent(), text(t, size, color, bold, align, outline)], id=id)


def call(target, method, *args):
    return {"target": "#" + target, "method": method, "args": list(args)}


def button(name, rect, color, calls, caption=None, caption_size=34, caption_color=INK, id=None, children=(),
           sprite="RoundedRect", active=True):
    comps = [rect, image(color, sprite, sliced=sprite == "RoundedRect"),
             {"type": "Button", "onClick": {"calls": calls}}]
    kids = list(children)
    if caption is not None:
        kids.insert(0, label("Label", caption, caption_size, caption_color))
    return node(name, comps, kids, id=id, active=active)


def close_button(target, method, *args, pos=(-24, -24)):
    return button("Close", rt((1, 1), (1, 1), pos, (84, 84), (1, 1)), "#ff6b8a", [call(target, method, *args)],
                  children=[node("X", [rt((0.5, 0.5), None, (0, 0), (48, 48)), image(WHITE, "ui/close", False)])])


def write(path, obj):
    full = os.path.join(RES, path + ".json")
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        json.dump(obj, f, indent=1)
        f.write("\n")


def suffix_ids(n, suf):
    """Renames the ids inside a copied piece (and the references to them)."""
    def ref(v):
        if isinstance(v, str) and v.startswith("#"):
            return v + suf
        if isinstance(v, list):
            return [ref(x) for x in v]
        return v
    if "id" in n:
        n["id"] += suf
    for c in n.get("components", []):
        for k in list(c):
            if k not in ("type", "color", "outlineColor"):
                c[k] = ref(c[k])
    for ch in n.get("children", []):
        suffix_ids(ch, suf)
    return n


# --- item buttons and the rank badge ------------------------------------------------

CELL = (150, 170)  # the shop grid's cell


def item_button(kind, controller, sprite_field, with_rank=True):
    comps = [rt((0, 1), (0, 1), (0, 0), (138, 158), (0, 1)), image(CARD, "RoundedRect", sliced=True),
             {"type": "Button"}]
    ctrl = {"type": controller, sprite_field: "#icon", "lockObject": "#lock", "coinsCost": "#price",
            "coinObject": "#coin"}
    kids = [
        node("Icon", [rt((0.5, 1), (0.5, 1), (0, -8), (116, 116), (0.5, 1)), image(WHITE, raycast=False)], id="icon"),
        node("Lock", [rt((1, 1), (1, 1), (-4, -4), (40, 40), (1, 1)), image(WHITE, "ui/lock", False)], id="lock"),
        node("Coin", [rt((0, 0), (1, 0), (0, 4), (0, 34), (0.5, 0))], [
            node("CoinIcon", [rt((0, 0.5), (0, 0.5), (14, 0), (28, 28), (0, 0.5)), image(WHITE, "ui/coin", False)]),
            node("Price", [rt((0, 0), (1, 1), (16, 0), (-36, 0)), text("0", 26, YELLOW, True)], id="price"),
        ], id="coin"),
    ]
    if with_rank:
        ctrl.update({"rankUnlocked": "#rank", "levelCost": "#rankno"})
        kids.append(node("Rank", [rt((0, 0), (1, 0), (0, 4), (0, 34), (0.5, 0))], [
            node("Star", [rt((0, 0.5), (0, 0.5), (12, 0), (30, 30), (0, 0.5)), image(WHITE, "ui/rank_star", False)]),
            node("RankNo", [rt((0, 0), (1, 1), (16, 0), (-36, 0)), text("1", 24, WHITE, True)], id="rankno"),
        ], id="rank", active=False))
    comps.append(ctrl)
    return {"object": node(kind, comps, kids)}


def badge():
    # 300 units per rank: the badge and its connector towards the next one.
    return {"object": node("RankBadge", [
        rt((0, 0.5), (0, 0.5), (0, 0), (300, 260), (0, 0.5)),
        {"type": "BadgeVariables", "rank": "#badge", "trophiesText": "#xp", "barFilled": "#fill",
         "blackBar": "#bar", "thisLevel": "#level", "rewardImage": "#reward", "rewardQuantity": "#quantity"},
    ], [
        node("Bar", [rt((0, 0.5), (0, 0.5), (150, 40), (300, 22), (0, 0.5)), image([0.06, 0.05, 0.16, 1])], [
            node("Fill", [fill_parent(), image(YELLOW, None, False) | {"imageType": 3, "fillMethod": 0}], id="fill"),
        ], id="bar"),
        node("Badge", [rt((0, 0.5), (0, 0.5), (60, 40), (180, 180), (0, 0.5)), image(WHITE, "ui/rank_star", False)], [
            label("Level", "1", 52, INK, id="level", rect=rt((0.5, 0.5), None, (0, -4), (120, 80))),
        ], id="badge"),
        label("XP", "0", 26, "#c9cbe8", id="xp", rect=rt((0, 0.5), (0, 0.5), (150, -66), (200, 36))),
        node("Reward", [rt((0, 0.5), (0, 0.5), (150, 128), (84, 84)), image(WHITE, raycast=False)], id="reward"),
        label("Quantity", "", 30, YELLOW, id="quantity", align=3, outline=2,
              rect=rt((0, 0.5), (0, 0.5), (196, 128), (110, 40), (0, 0.5))),
    ], id="root")}


def house_ad():
    return {"object": node("HouseAd", [
        {"type": "Canvas", "sortingOrder": 100}, {"type": "RectTransform"},
        {"type": "HouseAdCard", "skinImage": "#skin", "title": "#title", "countdownText": "#count",
         "closeButton": "#close", "closeLabel": "#closelabel", "seconds": 5},
    ], [
        node("Backdrop", [fill_parent(), image([0.04, 0.03, 0.14, 0.97])]),
        node("Card", [rt((0.5, 0.5), None, (0, 20), (1100, 760)), image([0.35, 0.24, 0.78, 1], "RoundedRect", sliced=True)], [
            label("Header", "TUMBLE PODS", 64, YELLOW, rect=rt((0.5, 1), (0.5, 1), (0, -70), (900, 90)), outline=2),
            node("Frame", [rt((0.5, 0.5), None, (0, 40), (392, 392)), image(WHITE, "RoundedRect", False, sliced=True)]),
            node("Skin", [rt((0.5, 0.5), None, (0, 40), (360, 360)), image(WHITE, raycast=False)], id="skin"),
            label("Title", "", 40, WHITE, bold=False, id="title", rect=rt((0.5, 0), (0.5, 0), (0, 110), (1000, 130))),
        ]),
        label("Countdown", "5", 48, WHITE, id="count", rect=rt((1, 1), (1, 1), (-250, -40), (80, 80), (1, 1))),
        button("Close", rt((1, 1), (1, 1), (-40, -40), (150, 80), (1, 1)), "#ffffff", [call("root", "Close")],
               children=[label("Label", "SKIP", 32, INK, id="closelabel")], id="close"),
        label("AdNote", "Advertisement", 26, GREY, bold=False, rect=rt((0.5, 0), (0.5, 0), (0, 40), (600, 40))),
    ], id="root")}


# --- the options panel (a long-lived manager with its own canvas) ----------------------

def options_manager():
    rows = [("Music", "bgm", "ToggleMusic"), ("Sound effects", "sfx", "ToggleSFX"),
            ("Vibration", "haptic", "ToggleHaptic"), ("Online play", "online", "ToggleOnline"),
            ("Player names", "names", "ToggleViewNames"), ("Chat", "chat", "ToggleViewChat"),
            ("Fixed stick", "stick", "ToggleFixedJoystick")]
    row_nodes = []
    for i, (title, key, method) in enumerate(rows):
        y = -150 - i * 66
        row_nodes.append(label(title.replace(" ", ""), title, 36, WHITE, bold=False, align=3,
                               rect=rt((0, 1), (0, 1), (70, y), (440, 64), (0, 0.5))))
        row_nodes.append(button("Toggle" + key.capitalize(), rt((1, 1), (1, 1), (-70, y), (128, 64), (1, 0.5)),
                                WHITE, [call("options", method, True)], sprite="ui/toggle_on", id=key))
    y = -150 - len(rows) * 66 - 10
    slider_y = y - 60
    quality_y = slider_y - 100
    links_y = quality_y - 100
    panel = node("OptionsPanel", [rt((0.5, 0.5), None, (0, 0), (820, 1000)), image(PANEL, "RoundedRect", sliced=True)], [
        label("Title", "OPTIONS", 60, YELLOW, rect=rt((0.5, 1), (0.5, 1), (0, -70), (600, 80))),
        *row_nodes,
        label("SensitivityTitle", "Camera sensitivity", 32, WHITE, bold=False, align=3,
              rect=rt((0, 1), (0, 1), (70, y), (440, 50), (0, 0.5))),
        node("Slider", [rt((0, 1), (0, 1), (70, slider_y), (470, 44), (0, 0.5)), image([0.06, 0.05, 0.16, 1], "RoundedRect", sliced=True),
                        {"type": "Slider", "minValue": 0.5, "maxValue": 10, "value": 5, "fillRect": "#camfill",
                         "handleRect": "#camhandle"}], [
            node("Fill", [rt((0, 0), (0.5, 1), (0, 0), (0, 0)), image(BLUE, "RoundedRect", False, sliced=True)], id="camfill"),
            node("Handle", [rt((0.5, 0.5), (0.5, 0.5), (0, 0), (52, 52)), image(WHITE, "Circle", False)], id="camhandle"),
        ], id="camslider"),
        label("CamValue", "5", 36, YELLOW, id="camvalue", rect=rt((0, 1), (0, 1), (560, slider_y), (90, 50), (0, 0.5))),
        button("Reset", rt((1, 1), (1, 1), (-70, slider_y), (110, 56), (1, 0.5)), WHITE,
               [call("options", "ResetCamValue")], "RESET", 26),
        label("QualityTitle", "Graphics", 32, WHITE, bold=False, align=3,
              rect=rt((0, 1), (0, 1), (70, quality_y), (200, 50), (0, 0.5))),
        *[button("Quality" + n, rt((0, 1), (0, 1), (270 + k * 170, quality_y), (156, 70), (0, 0.5)), WHITE,
                 [call("options", "ChangeQuality", k)], children=[label("Label", n.upper(), 28, INK)],
                 sprite="ui/choice_off", id=n.lower()) for k, n in enumerate(("Smooth", "Good", "High"))],
        *[button("Link" + n, rt((0, 1), (0, 1), (70 + k * 138, links_y), (128, 60), (0, 0.5)), "#c9cbe8",
                 [call("options", m, *a)], n, 22) for k, (n, m, a) in
          enumerate((("Privacy", "OpenPrivacyPolicy", ()), ("Twitter", "OpenLink", (0,)), ("Facebook", "OpenLink", (1,)),
                     ("Discord", "OpenLink", (2,)), ("Store", "OpenLink", (3,))))],
        node("OnlineNotice", [rt((0.5, 0), (0.5, 0), (0, 30), (740, 60)), image([0.8, 0.2, 0.35, 0.95], "RoundedRect", sliced=True)], [
            label("Label", "Online play can't change now (leave the match or room first)", 26, WHITE, bold=False),
        ], id="notice", active=False),
        close_button("options", "ToggleOptions"),
    ], id="panel", active=False)
    settings = button("SettingsButton", rt((1, 1), (1, 1), (-680, -24), (96, 96), (1, 1)), [0.2, 0.17, 0.45, 0.85],
                      [call("options", "ToggleOptions")], id="settings",
                      children=[node("Gear", [rt((0.5, 0.5), None, (0, 0), (66, 66)), image(WHITE, "ui/gear", False)], id="gear")])
    return {"object": node("_OptionsManager", [
        {"type": "Canvas", "sortingOrder": 50}, {"type": "RectTransform"},
        {"type": "OptionsManager", "optionsPanel": "#panel", "settingsButton": "#settings", "onlineNotice": "#notice",
         "settingsSprite": "ui/gear", "exitSprite": "ui/close", "settingsButtonImage": "#gear",
         "enabledSprite": "ui/choice_on", "disabledSprite": "ui/choice_off", "enabledButton": "ui/toggle_on",
         "disabledButton": "ui/toggle_off", "bgmToggle": "#bgm", "sfxToggle": "#sfx", "hapticToggle": "#haptic",
         "onlineToggle": "#online", "viewNamesToggle": "#names", "viewChatToggle": "#chat",
         "fixedJoystickToggle": "#stick", "high": "#high", "good": "#good", "smooth": "#smooth",
         "camSlider": "#camslider", "camValue": "#camvalue", "privacyPolicy": PRIVACY, "links": LINKS,
         "applyResolution": False},
    ], [panel, settings], id="options")}


# --- the menu hub --------------------------------------------------------------------

def menu_hub():
    tabs = [("SKINS", 0), ("EPIC", 1), ("DANCES", 2), ("EMOJIS", 3)]
    tab_buttons = [button("Tab" + n.capitalize(), rt((0, 1), (0, 1), (40 + k * 190, -130), (176, 66), (0, 1)), "#c9cbe8",
                          [call("shop", "OpenTab", v)], n, 28) for k, (n, v) in enumerate(tabs)]

    def grid(name, id, height):
        return node(name + "View", [rt((0, 0), (1, 1), (0, -40), (-60, -300)), image([0, 0, 0, 0.25], "RoundedRect", sliced=True),
                                    {"type": "ScrollRect", "content": "#" + id, "vertical": True, "horizontal": False}], [
            node(name, [rt((0, 1), (1, 1), (0, 0), (0, height), (0.5, 1))], id=id),
        ])

    slots = [button("Slot%d" % i, rt((0, 1), (0, 1), (60 + i * 150, -220), (130, 130), (0, 1)), CARD,
                    [call("shop", "EmojiPressed", i)], id="slot%d" % i,
                    children=[node("Icon", [rt((0.5, 0.5), None, (0, 0), (100, 100)), image(WHITE, raycast=False)],
                                   id="sloticon%d" % i)]) for i in range(4)]

    skins_panel = node("SkinsPanel", [rt((1, 0), (1, 1), (-30, 0), (1040, -60), (1, 0.5)), image(PANEL, "RoundedRect", sliced=True)], [
        label("TabName", "SKINS", 56, YELLOW, id="tabname", rect=rt((0, 1), (0, 1), (40, -70), (500, 70), (0, 0.5)), align=3),
        *tab_buttons,
        node("SkinsTab", [fill_parent()], [grid("SkinGrid", "skingrid", 8000)], id="skinstab"),
        node("AllCharacters", [rt((1, 1), (1, 1), (-130, -70), (10, 10))], id="allchars"),
        node("DanceTab", [fill_parent()], [grid("DanceGrid", "dancegrid", 1200)], id="dancetab", active=False),
        node("EmojiTab", [fill_parent()], [
            node("EmojiView", [rt((0, 0), (1, 1), (0, -110), (-60, -440)), image([0, 0, 0, 0.25], "RoundedRect", sliced=True),
                               {"type": "ScrollRect", "content": "#emojigrid", "vertical": True}], [
                node("EmojiGrid", [rt((0, 1), (1, 1), (0, 0), (0, 1600), (0.5, 1))], id="emojigrid")])], id="emojitab", active=False),
        node("EmojiSlots", [fill_parent()], [
            label("SlotsHint", "Pick a slot, then an emoji", 28, "#c9cbe8", bold=False, align=3,
                  rect=rt((0, 1), (0, 1), (680, -285), (340, 60), (0, 0.5))), *slots], id="emojislots", active=False),
        close_button("shop", "ToggleSkinsPanel"),
    ], id="skinspanel", active=False)

    def confirm(name, id, cost_id, image_id, buy, cancel, currency="ui/coin", question="Buy this?"):
        return node(name, [fill_parent(), image(BACKDROP)], [
            node("Card", [rt((0.5, 0.5), None, (0, 0), (620, 520)), image(CARD, "RoundedRect", sliced=True)], [
                label("Question", question, 44, WHITE, rect=rt((0.5, 1), (0.5, 1), (0, -60), (560, 70))),
                node("Icon", [rt((0.5, 0.5), None, (0, 40), (200, 200)), image(WHITE, raycast=False)], id=image_id),
                node("Price", [rt((0.5, 0.5), None, (0, -100), (300, 60))], [
                    node("Currency", [rt((0, 0.5), (0, 0.5), (40, 0), (48, 48), (0, 0.5)), image(WHITE, currency, False)]),
                    label("Cost", "0", 44, YELLOW, id=cost_id, rect=rt((0, 0), (1, 1), (30, 0), (-60, 0)))]),
                button("Buy", rt((0.5, 0), (0.5, 0), (-140, 40), (240, 90), (0.5, 0)), GREEN, [buy], "BUY", 40),
                button("Cancel", rt((0.5, 0), (0.5, 0), (140, 40), (240, 90), (0.5, 0)), "#c9cbe8", [cancel], "CANCEL", 34),
            ])], id=id, active=False)

    confirms = [
        confirm("ConfirmSkin", "confirmskin", "confirmskincost", "confirmskinimg", call("shop", "PurchaseSkin"),
                call("shop", "showConfirmPurchasePanel", False), question="Buy this skin?"),
        confirm("ConfirmDance", "confirmdance", "confirmdancecost", "confirmdanceimg", call("shop", "PurchaseDance"),
                call("shop", "showConfirmDancePurchasePanel", False), question="Buy this dance?"),
        confirm("ConfirmEmoji", "confirmemoji", "confirmemojicost", "confirmemojiimg", call("shop", "PurchaseEmoji"),
                call("shop", "showConfirmEmojiPurchasePanel", False), question="Buy this emoji?"),
        confirm("ConfirmEpicSkin", "confirmepic", "confirmepiccost", "confirmepicimg", call("shop", "PurchaseEpicSkin"),
                call("shop", "showConfirmEpicPurchasePanel", False), "ui/crown", "Buy this epic skin?"),
        confirm("ConfirmEpicDance", "confirmepicdance", "confirmepicdancecost", "confirmepicdanceimg",
                call("shop", "PurchaseEpicDance"), call("shop", "CloseEpicShop"), "ui/crown", "Buy this epic dance?"),
    ]

    def offer(i):
        x = 40 + i * 230
        b = item_button("Offer%d" % i, "SkinButtonController", "skinSprite", with_rank=False)["object"]
        suffix_ids(b, "_o%d" % i)
        b["components"][0] = rt((0, 1), (0, 1), (x, -200), (210, 250), (0, 1))
        b["id"] = "offer%d" % i
        b["active"] = False  # shown once the day's offers are known
        b["children"][0]["components"][0] = rt((0.5, 1), (0.5, 1), (0, -10), (180, 180), (0.5, 1))
        coin = b["children"][2]
        coin["children"][0]["components"][1]["sprite"] = "ui/crown"
        coin["children"][1]["components"][1]["color"] = PINK
        return b

    dance_offer = item_button("DanceOffer", "DanceButtonController", "danceSprite", with_rank=False)["object"]
    suffix_ids(dance_offer, "_d")
    dance_offer["components"][0] = rt((0, 1), (0, 1), (40 + 4 * 230, -200), (210, 250), (0, 1))
    dance_offer["id"] = "danceoffer"
    dance_offer["active"] = False
    dance_offer["children"][0]["components"][0] = rt((0.5, 1), (0.5, 1), (0, -10), (180, 180), (0.5, 1))
    dance_offer["children"][2]["children"][0]["components"][1]["sprite"] = "ui/crown"
    dance_offer["children"][2]["children"][1]["components"][1]["color"] = PINK

    crown_shop = node("CrownShop", [rt((1, 0), (1, 1), (-30, 0), (1240, -60), (1, 0.5)), image(PANEL, "RoundedRect", sliced=True)], [
        label("Title", "CROWN SHOP", 56, PINK, rect=rt((0, 1), (0, 1), (40, -70), (600, 70), (0, 0.5)), align=3),
        label("Date", "Checking today's offers...", 30, "#c9cbe8", bold=False, id="offerdate",
              rect=rt((0, 1), (0, 1), (40, -140), (800, 50), (0, 0.5)), align=3),
        *[offer(i) for i in range(4)], dance_offer,
        label("AdsTitle", "Free coins", 40, YELLOW, rect=rt((0, 1), (0, 1), (40, -520), (600, 60), (0, 0.5)), align=3),
        button("FreeCoins", rt((0, 1), (0, 1), (40, -580), (520, 110), (0, 1)), YELLOW, [call("shop", "ClaimFreeSkinCoins")],
               id="freecoins", children=[label("Label", "WATCH AN AD:  +25", 36, INK)]),
        # Shown while the daily reward can be claimed.
        node("ClaimDaily", [rt((0, 1), (0, 1), (600, -580), (560, 110), (0, 1))], [
            button("DailyAd", fill_parent(), GREEN, [call("shop", "RateForCoins")],
                   id="dailyad", children=[label("Label", "DAILY REWARD:  +100", 36, INK)])], id="claim"),
        node("NoAd", [rt((0, 1), (0, 1), (40, -710), (520, 56), (0, 1)), image([0.8, 0.2, 0.35, 0.95], "RoundedRect", sliced=True)], [
            label("Label", "No Ad Available", 30, WHITE)], id="noad", active=False),
        node("CoinBurst", [rt((0, 1), (0, 1), (300, -540), (10, 10))], id="coinburst", active=False),
        node("RateBurst", [rt((0, 1), (0, 1), (880, -540), (10, 10))], id="rateburst", active=False),
        label("SocialTitle", "Follow us", 32, WHITE, bold=False, rect=rt((0, 0), (0, 0), (40, 150), (400, 50), (0, 0.5)), align=3),
        *[button("Social%d" % k, rt((0, 0), (0, 0), (40 + k * 200, 40), (180, 80), (0, 0)), "#c9cbe8",
                 [call("shop", "BonusCoins", k)], n, 28, id="social%d" % k)
          for k, n in enumerate(("Twitter", "Facebook", "Discord", "Store"))],
        close_button("shop", "OpenCrownShop"),
    ], id="crownshop", active=False)

    ranks_panel = node("RanksPanel", [rt((0, 0.5), (1, 0.5), (0, -120), (0, 460)), image(PANEL)], [
        label("Title", "RANKS", 56, YELLOW, rect=rt((0, 1), (0, 1), (40, -56), (400, 70), (0, 0.5)), align=3),
        label("Hint", "Each rank pays its reward once: crowns, coins, an epic dance or an epic skin", 26, "#c9cbe8",
              bold=False, rect=rt((0.5, 1), (0.5, 1), (0, -56), (1100, 50))),
        node("StripView", [rt((0.5, 0.5), (0.5, 0.5), (0, -30), (1920, 380)), {"type": "ScrollRect", "content": "#strip",
                                                                                 "horizontal": True, "vertical": False}], [
            node("Strip", [rt((0, 0.5), (0, 0.5), (0, 0), (12000, 300), (0, 0.5))], id="strip"),
            node("Marker", [rt((0.5, 0.5), (0.5, 0.5), (0, 40), (44, 44)), image(PINK, "Circle", False)], id="marker"),
        ]),
        close_button("shop", "ToggleRanks"),
    ], id="rankspanel", active=False)

    rank_widget = button("RankWidget", rt((1, 1), (1, 1), (-40, -124), (620, 108), (1, 1)), [0.2, 0.17, 0.45, 0.85],
                         [call("shop", "ToggleRanks")], children=[
        node("Star", [rt((0, 0.5), (0, 0.5), (6, 0), (100, 100), (0, 0.5)), image(WHITE, "ui/rank_star", False)], [
            label("Level", "1", 40, INK, id="ranklevel", rect=rt((0.5, 0.5), None, (0, -2), (80, 60)))]),
        label("RankTitle", "RANK", 26, "#c9cbe8", rect=rt((0, 1), (0, 1), (120, -8), (150, 36), (0, 1)), align=3),
        label("XPText", "0/50", 26, WHITE, id="xptext", rect=rt((1, 1), (1, 1), (-16, -8), (200, 36), (1, 1)), align=5),
        node("XPBar", [rt((0, 0), (1, 0), (62, 18), (-148, 30), (0.5, 0)), image([0.06, 0.05, 0.16, 1], "RoundedRect", sliced=True)], [
            node("Fill", [fill_parent(), image(YELLOW, None, False) | {"imageType": 3, "fillMethod": 0, "fillAmount": 0}], id="xpfill")]),
    ])

    name_box = node("NameBox", [rt((1, 1), (1, 1), (-40, -236), (620, 70), (1, 1)), image([0.2, 0.17, 0.45, 0.85], "RoundedRect", sliced=True),
                                {"type": "InputField", "characterLimit": 16, "textComponent": "#nametext",
                                 "placeholder": "#nameholder"},
                                {"type": "PlayerNameInputField", "inputMessage": "#namebox"}], [
        label("NameTitle", "NAME", 24, "#c9cbe8", rect=rt((0, 0.5), (0, 0.5), (18, 0), (90, 40), (0, 0.5)), align=3),
        label("Placeholder", "Your name", 34, GREY, bold=False, id="nameholder", rect=rt((0, 0), (1, 1), (56, 0), (-140, 0)), align=3),
        label("Text", "", 34, WHITE, id="nametext", rect=rt((0, 0), (1, 1), (56, 0), (-140, 0)), align=3),
    ], id="namebox")

    side = []
    side_buttons = [("Skins", "SKINS", YELLOW, [call("shop", "ToggleSkinsPanel")], "F12"),
                    ("Shop", "CROWN SHOP", PINK, [call("shop", "OpenCrownShop")], "TAB"),
                    ("Ranks", "RANKS", BLUE, [call("shop", "ToggleRanks")], "Q")]
    for k, (n, cap, col, calls, key) in enumerate(side_buttons):
        side.append(button(n + "Button", rt((0, 0), (0, 0), (40, 640 - k * 110), (330, 96), (0, 0)), col, calls, id=n.lower() + "btn",
                           children=[label("Label", cap, 36, INK),
                                     label("Key", key, 20, [0.17, 0.11, 0.42, 0.7], rect=rt((1, 0), (1, 0), (-10, 6), (70, 26), (1, 0)), align=8)]))
    daily = button("DailyReward", rt((0, 0), (0, 0), (40, 300), (330, 100), (0, 0)), GREEN, [call("shop", "RateForCoins")],
                   id="dailybtn", children=[label("Label", "CLAIM REWARD", 30, INK, id="dailylabel")])
    services = [button("Achievements", rt((0, 0), (0, 0), (390, 302), (96, 96), (0, 0)), "#c9cbe8",
                       [call("services", "ShowAchivements")], "\u2605", 52),
                button("Leaderboard", rt((0, 0), (0, 0), (500, 302), (96, 96), (0, 0)), "#c9cbe8",
                       [call("services", "ShowLeaderboard")], "#", 52)]
    service_panels = [
        node("AchievementsPanel", [rt((0.5, 0.5), None, (0, 0), (900, 820)), image(PANEL, "RoundedRect", sliced=True)], [
            label("Title", "ACHIEVEMENTS", 52, YELLOW, rect=rt((0.5, 1), (0.5, 1), (0, -64), (700, 70))),
            label("List", "", 32, WHITE, bold=False, id="achlist", align=0, rect=rt((0, 0), (1, 1), (0, -60), (-100, -200))),
            close_button("services", "Close")], id="achpanel", active=False),
        node("LeaderboardPanel", [rt((0.5, 0.5), None, (0, 0), (820, 820)), image(PANEL, "RoundedRect", sliced=True)], [
            label("Title", "LEADERBOARDS", 52, YELLOW, rect=rt((0.5, 1), (0.5, 1), (0, -64), (600, 70))),
            label("List", "", 40, WHITE, bold=False, id="lblist", rect=rt((0, 0), (1, 1), (0, -60), (-100, -200))),
            close_button("services", "Close")], id="lbpanel", active=False),
    ]

    canvas = node("MenuHubCanvas", [{"type": "Canvas", "sortingOrder": 5}, {"type": "RectTransform"}], [
        node("MainCanvas", [fill_parent()], [
            node("TurntableArea", [rt((0.5, 0), (0.5, 0), (0, 170), (560, 640), (0.5, 0)), image([1, 1, 1, 0]),
                                   {"type": "ObjectRotator", "canvas": "#hubcanvas", "avatarManager": "#shop",
                                    "targetObject": "#preview"}], id="turntable"),
            rank_widget, name_box, *side, daily, *services,
        ], id="maincanvas"),
        node("BackgroundCanvas", [fill_parent()], id="bgcanvas", active=False),
        skins_panel, crown_shop, ranks_panel, *confirms, *service_panels,
    ], id="hubcanvas")

    shop = {
        "type": "AvatarManager", "allCharacters": "CharacterPacks", "limitedPack": "LimitedPack",
        "danceModel": "DanceModel",
        "tauntModel": "TauntModel", "emojiModel": "EmojiModel", "stickAvatar": "Pod", "knightAvatar": "Knight",
        "characterAnimator": "Player", "previewRoot": "#preview",
        "skinsTab": "#skinstab", "danceTab": "#dancetab", "emojiTab": "#emojitab", "emojiButtonsTab": "#emojislots",
        "allCharactersTab": "#allchars", "tabName": "#tabname", "skinsPanel": "#skinspanel",
        "crownShopPanel": "#crownshop", "rankPanel": "#rankspanel", "mainCanvas": "#maincanvas",
        "backgroundCanvas": "#bgcanvas",
        "skinButtonsContainer": "#skingrid", "emojiContainer": "#emojigrid", "danceContainer": "#dancegrid",
        "emojiButtons": ["#slot%d" % i for i in range(4)], "emojiSlotImages": ["#sloticon%d" % i for i in range(4)],
        "confirmPurchasePanel": "#confirmskin", "confirmPurchaseDancePanel": "#confirmdance",
        "confirmEmojiPurchasePanel": "#confirmemoji", "confirmPurchaseCost": "#confirmskincost",
        "confirmPurchaseDanceCost": "#confirmdancecost", "confirmEmojiPurchaseCost": "#confirmemojicost",
        "confirmPurchaseImage": "#confirmskinimg", "confirmPurchaseDanceImage": "#confirmdanceimg",
        "confirmEmojiPurchaseImage": "#confirmemojiimg", "coinBonuses": ["#social0", "#social1", "#social2"],
        "ClaimButton": "#claim",
        "dailyOffers": ["#offer%d" % i for i in range(4)], "danceOffer": "#danceoffer",
        "confirmEpicPurchasePanel": "#confirmepic", "confirmEpicDancePurchasePanel": "#confirmepicdance",
        "confirmEpicPurchaseCost": "#confirmepiccost", "confirmEpicDancePurchaseCost": "#confirmepicdancecost",
        "confirmEpicPurchaseImage": "#confirmepicimg", "confirmEpicDancePurchaseImage": "#confirmepicdanceimg",
        "offerSkinButton": "#freecoins", "rateCoinBonus": "#dailyad", "coinSkinParticles": "#coinburst",
        "coinRateParticles": "#rateburst", "NoAdAvailable": "#noad", "dateText": "#offerdate",
        "socialLinks": LINKS, "skinCell": list(CELL), "skinColumns": 6,
    }
    ranks = {
        "type": "BadgeManager", "notMenu": False, "expLevel": EXP_LEVEL, "badgeContainer": "#strip",
        "badgePrefab": "UI/RankBadge", "currentTrophies": "#marker", "EXPText": "#xptext", "levelText": "#ranklevel",
        "crown": "ui/crown", "coins": "ui/coin", "characterPack": "CharacterPacks", "tauntModel": "TauntModel",
        "coinRewards": COIN_REWARDS, "crownRewards": CROWN_REWARDS, "EXPFill": "#xpfill",
    }
    return {"object": node("MenuHub", [], [
        node("Shop", [shop], [
            node("Preview", [], id="preview") | {"position": [0, 0.6, 0], "rotation": [0, 180, 0]},
        ], id="shop"),
        node("Ranks", [ranks], id="ranks"),
        node("DailyReward", [{"type": "DailyReward", "timeLabel": "#dailylabel", "timerButton": "#dailybtn",
                              "hours": 12, "minutes": 0, "seconds": 0, "RewardToEarn": 100}]),
        node("DailyShop", [{"type": "DailyShop", "hours": 23, "minutes": 59, "seconds": 59}]),
        node("Services", [{"type": "ServicePanels", "achievementsPanel": "#achpanel", "leaderboardPanel": "#lbpanel",
                           "achievementsText": "#achlist", "leaderboardText": "#lblist"},
                          {"type": "ServicesButtons"}], id="services"),
        canvas,
    ])}


def managers():
    write("Managers/TimeManager", {"object": node("TimeManager", [
        {"type": "TimeManager", "_url": "http://127.0.0.1:24682/time", "timeoutSeconds": 5}])})
    write("Managers/AdManager", {"object": node("AdManager", [
        {"type": "AdManager", "playStoreID": "4901123", "appStoreID": "4901122", "interstitialAd": "video",
         "rewardedAd": "rewardedVideo", "isTargetPlayStore": True, "isTestAd": False, "houseAdTemplate": "UI/HouseAd",
         "houseAdSeconds": 5, "headlessHouadAdSeconds": 0.5}])})
    write("Managers/GPGSAuthentication", {"object": node("GPGSAuthentication", [
        {"type": "GPGSAuthentication", "data": "Achievements", "storeUrl": "http://127.0.0.1:24682"}])})
    write("Achievements", {"asset": "AchievementsData", "fields": {
        "achievementIds": [a for a, _ in ACHIEVEMENTS], "achievementTitles": [t for _, t in ACHIEVEMENTS],
        "leaderboardIds": [a for a, _ in LEADERBOARDS], "leaderboardTitles": [t for _, t in LEADERBOARDS]}})


def limited_pack():
    with open(os.path.join(RES, "CharacterPacks.json")) as f:
        full = json.load(f)["fields"]
    n = LIMITED_SKINS
    write("LimitedPack", {"asset": "CharacterPacks", "fields": {
        "packName": "Portal Pack",
        "characterModels": full["characterModels"][:n], "characterSprites": full["characterSprites"][:n],
        "characterNames": full["characterNames"][:n], "cost": full["cost"][:n]}})


def main():
    icons()
    limited_pack()
    write("UI/Shop/SkinButton", item_button("SkinButton", "SkinButtonController", "skinSprite"))
    write("UI/Shop/DanceButton", item_button("DanceButton", "DanceButtonController", "danceSprite"))
    write("UI/Shop/EmojiButton", item_button("EmojiButton", "EmojiButtonController", "emojiSprite", with_rank=False))
    write("UI/RankBadge", badge())
    write("UI/HouseAd", house_ad())
    write("UI/MenuHub", menu_hub())
    write("Managers/_OptionsManager", options_manager())
    managers()


if __name__ == "__main__":
    main()
