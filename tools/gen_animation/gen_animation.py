#!/usr/bin/env python3
"""Writes the pods' animation data under assets/animation/.

  rigs/Pod.json, rigs/Knight.json      the two rigs (bones, hierarchy, rest pose)
  clips/<Name>.json                    keyframed clips: locomotion, get-ups, grab, the winner's dance
                                       and the 39 dances (Dance00..Dance21 regular, Dance22..Dance38 epic)
  controllers/Player.json              the state machine of a pod in a level
  controllers/Character.json           the state machine of the shown pod (menu, winner and loser scenes)

Dances are built from a vocabulary of moves (legs, arms, torso, whole body), several
moves to a bar, a few bars to a dance; every move repeats in whole beats, so each dance
loops cleanly. The same seed always gives the same data.

Conventions (they match the engine): +x right, +y up, +z forward; euler angles in
degrees applied z, then x, then y. Arms and legs hang along -y: a negative x turn
swings a limb forward, z turns it sideways (negative z outwards for a left limb).

Usage: gen_animation.py [ASSETS_ANIMATION_DIR]
"""
import json
import math
import random
import sys
from pathlib import Path

FPS = 15
COMMENT = "made by tools/gen_animation/gen_animation.py"

# --- quaternions (x, y, z, w) -------------------------------------------------------


def q_axis(axis, deg):
    h = math.radians(deg) / 2
    s = math.sin(h)
    return (axis[0] * s, axis[1] * s, axis[2] * s, math.cos(h))


def q_mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw,
            aw * bw - ax * bx - ay * by - az * bz)


def q_euler(e):
    """Same order as the engine's math::Euler: q = qy * qx * qz."""
    x, y, z = e
    return q_mul(q_mul(q_axis((0, 1, 0), y), q_axis((1, 0, 0), x)), q_axis((0, 0, 1), z))


def q_dot(a, b):
    return sum(i * j for i, j in zip(a, b))


def q_norm(a):
    n = math.sqrt(q_dot(a, a)) or 1.0
    return tuple(i / n for i in a)


def q_slerp(a, b, t):
    d = q_dot(a, b)
    if d < 0:
        b = tuple(-i for i in b)
        d = -d
    if d > 0.9995:
        return q_norm(tuple(i + (j - i) * t for i, j in zip(a, b)))
    th = math.acos(min(1.0, d))
    s = math.sin(th)
    wa = math.sin((1 - t) * th) / s
    wb = math.sin(t * th) / s
    return q_norm(tuple(wa * i + wb * j for i, j in zip(a, b)))


IDENTITY = (0.0, 0.0, 0.0, 1.0)

# --- rigs ---------------------------------------------------------------------------

BONES = ["Hips", "Spine", "Chest", "Head",
         "LeftUpperArm", "LeftLowerArm", "LeftHand", "RightUpperArm", "RightLowerArm", "RightHand",
         "LeftUpperLeg", "LeftLowerLeg", "LeftFoot", "RightUpperLeg", "RightLowerLeg", "RightFoot"]


def pod_rig():
    b = [
        ("Hips", "", (0, 0.55, 0)),
        ("Spine", "Hips", (0, 0.10, 0)),
        ("Chest", "Spine", (0, 0.15, 0)),
        ("Head", "Chest", (0, 0.20, 0)),
        ("LeftUpperArm", "Chest", (-0.18, 0.10, 0)),
        ("LeftLowerArm", "LeftUpperArm", (0, -0.17, 0)),
        ("LeftHand", "LeftLowerArm", (0, -0.15, 0)),
        ("RightUpperArm", "Chest", (0.18, 0.10, 0)),
        ("RightLowerArm", "RightUpperArm", (0, -0.17, 0)),
        ("RightHand", "RightLowerArm", (0, -0.15, 0)),
        ("LeftUpperLeg", "Hips", (-0.09, -0.04, 0)),
        ("LeftLowerLeg", "LeftUpperLeg", (0, -0.24, 0)),
        ("LeftFoot", "LeftLowerLeg", (0, -0.22, 0)),
        ("RightUpperLeg", "Hips", (0.09, -0.04, 0)),
        ("RightLowerLeg", "RightUpperLeg", (0, -0.24, 0)),
        ("RightFoot", "RightLowerLeg", (0, -0.22, 0)),
    ]
    return {"comment": COMMENT, "rig": "Pod", "humanScale": 1,
            "bones": [{"name": n, "parent": p, "position": list(pos), "rotation": [0, 0, 0]} for n, p, pos in b]}


def knight_rig():
    """The epic rig: 1.3 times the pod, broader shoulders, and a plume and cape to hang parts on."""
    pod = pod_rig()
    s = 1.3
    bones = []
    for b in pod["bones"]:
        x, y, z = b["position"]
        if b["name"] in ("LeftUpperArm", "RightUpperArm"):
            x *= 1.15
        bones.append({"name": b["name"], "parent": b["parent"],
                      "position": [round(x * s, 4), round(y * s, 4), round(z * s, 4)], "rotation": [0, 0, 0]})
    bones.append({"name": "Plume", "parent": "Head", "position": [0, 0.3, -0.02], "rotation": [-20, 0, 0]})
    bones.append({"name": "Cape", "parent": "Chest", "position": [0, 0.12, -0.14], "rotation": [8, 0, 0]})
    return {"comment": COMMENT, "rig": "Knight", "humanScale": s, "bones": bones}

# --- poses and clips ----------------------------------------------------------------
# A pose is {bone: (ex, ey, ez)} plus an optional "pos": (x, y, z) for the hips.


def add_pose(*poses):
    out = {}
    for p in poses:
        for k, v in p.items():
            if k == "pos":
                o = out.get("pos", (0, 0, 0))
                out["pos"] = (o[0] + v[0], o[1] + v[1], o[2] + v[2])
            else:
                o = out.get(k, (0, 0, 0))
                out[k] = (o[0] + v[0], o[1] + v[1], o[2] + v[2])
    return out


def pose_quats(p):
    return {b: q_euler(p[b]) if b in p else IDENTITY for b in BONES}, p.get("pos", (0, 0, 0))


def blend(qa, pa, qb, pb, t):
    return ({b: q_slerp(qa[b], qb[b], t) for b in BONES},
            tuple(x + (y - x) * t for x, y in zip(pa, pb)))


def smooth(t):
    t = max(0.0, min(1.0, t))
    return t * t * (3 - 2 * t)


def r4(v):
    v = round(v, 4)
    return 0.0 if v == 0 else v


def write_clip(path, length, loop, sample):
    """sample(t) -> (quats by bone, hips position); keys at FPS from 0 to length."""
    n = max(2, int(round(length * FPS)) + 1)
    times = [length * i / (n - 1) for i in range(n)]
    frames = [sample(t) for t in times]
    if loop:
        frames[-1] = frames[0]  # exactly the first pose
    tracks = {}
    for b in BONES:
        qs = [f[0][b] for f in frames]
        # Keep neighbouring keys on the same side, for a short slerp.
        fixed = [qs[0]]
        for q in qs[1:]:
            fixed.append(tuple(-i for i in q) if q_dot(fixed[-1], q) < 0 else q)
        moving = any(abs(q[3]) < 0.99999 for q in fixed)
        track = {}
        if moving:
            track["rot"] = [[r4(c) for c in q] for q in fixed]
        if b == "Hips":
            ps = [f[1] for f in frames]
            if any(abs(c) > 1e-5 for p in ps for c in p):
                track["pos"] = [[r4(c) for c in p] for p in ps]
        if track:
            tracks[b] = track
    data = {"comment": COMMENT, "length": round(length, 4), "loop": loop, "tracks": tracks}
    path.write_text(json.dumps(data, separators=(",", ":")) + "\n")


def keyed(keys):
    """A clip from (time, pose) keys, eased between them."""
    conv = [(t, *pose_quats(p)) for t, p in keys]

    def sample(t):
        if t <= conv[0][0]:
            return conv[0][1], conv[0][2]
        for (t0, q0, p0), (t1, q1, p1) in zip(conv, conv[1:]):
            if t <= t1:
                return blend(q0, p0, q1, p1, smooth((t - t0) / (t1 - t0)))
        return conv[-1][1], conv[-1][2]
    return sample


def periodic(fn):
    def sample(t):
        return pose_quats(fn(t))
    return sample


S = math.sin
C = math.cos
TAU = 2 * math.pi


def pos01(x):
    return max(0.0, x)

# --- the locomotion, get-up and grab clips -------------------------------------------


def idle(t):
    L = 2.0
    w = TAU * t / L
    return {"Spine": (2 * S(w), 0, 0), "Chest": (1.5 * S(w), 0, 0), "Head": (-1.5 * S(w), 4 * S(w / 1), 0),
            "LeftUpperArm": (0, 0, -6 - 2 * S(w)), "RightUpperArm": (0, 0, 6 + 2 * S(w)),
            "LeftLowerArm": (-8, 0, 0), "RightLowerArm": (-8, 0, 0),
            "pos": (0, -0.008 * (1 - C(w)) / 2, 0)}


def run(t):
    L = 0.6
    w = TAU * t / L
    s = S(w)
    return {"Hips": (6, 8 * s, 0), "Spine": (8, -10 * s, 0), "Head": (-8, 4 * s, 0),
            "LeftUpperLeg": (-40 * s, 0, 0), "RightUpperLeg": (40 * s, 0, 0),
            "LeftLowerLeg": (25 + 45 * pos01(s), 0, 0), "RightLowerLeg": (25 + 45 * pos01(-s), 0, 0),
            "LeftFoot": (-10 * s, 0, 0), "RightFoot": (10 * s, 0, 0),
            "LeftUpperArm": (45 * s, 0, -10), "RightUpperArm": (-45 * s, 0, 10),
            "LeftLowerArm": (-60, 0, 0), "RightLowerArm": (-60, 0, 0),
            "pos": (0, -0.02 + 0.035 * abs(S(w)), 0)}


def fall(t):
    L = 0.8
    w = TAU * t / L
    return {"Spine": (-6, 0, 0), "Head": (-10, 0, 0),
            "LeftUpperArm": (10 * S(w), 0, -125 - 20 * S(w)), "RightUpperArm": (-10 * S(w), 0, 125 + 20 * S(w + 1)),
            "LeftLowerArm": (-20 - 15 * S(w * 2), 0, 0), "RightLowerArm": (-20 - 15 * C(w * 2), 0, 0),
            "LeftUpperLeg": (-20 - 20 * S(w), 0, -8), "RightUpperLeg": (-20 + 20 * S(w), 0, 8),
            "LeftLowerLeg": (30 + 20 * S(w), 0, 0), "RightLowerLeg": (30 - 20 * S(w), 0, 0)}


def dive(t):
    L = 0.5
    w = TAU * t / L
    return {"Hips": (70, 0, 0), "Head": (-45, 0, 0), "Spine": (-5, 0, 0),
            "LeftUpperArm": (-165, 0, -12 - 4 * S(w)), "RightUpperArm": (-165, 0, 12 + 4 * S(w)),
            "LeftLowerArm": (-5, 0, 0), "RightLowerArm": (-5, 0, 0),
            "LeftUpperLeg": (12 + 4 * S(w), 0, -8), "RightUpperLeg": (12 - 4 * S(w), 0, 8),
            "LeftLowerLeg": (15, 0, 0), "RightLowerLeg": (15, 0, 0),
            "pos": (0, -0.1, 0)}


def grab(t):
    L = 0.8
    w = TAU * t / L
    return {"LeftUpperArm": (-85 + 4 * S(w), 6 * S(w), -8), "RightUpperArm": (-85 - 4 * S(w), -6 * S(w), 8),
            "LeftLowerArm": (-12, 0, 0), "RightLowerArm": (-12, 0, 0),
            "LeftHand": (0, 0, 10 + 10 * S(2 * w)), "RightHand": (0, 0, -10 - 10 * S(2 * w))}


STAND = {}
CROUCH = {"Hips": (15, 0, 0), "Spine": (15, 0, 0), "Head": (-15, 0, 0),
          "LeftUpperLeg": (-75, 0, -6), "RightUpperLeg": (-75, 0, 6),
          "LeftLowerLeg": (110, 0, 0), "RightLowerLeg": (110, 0, 0), "LeftFoot": (-35, 0, 0), "RightFoot": (-35, 0, 0),
          "LeftUpperArm": (-30, 0, -20), "RightUpperArm": (-30, 0, 20),
          "pos": (0, -0.2, 0)}

JUMP_KEYS = [
    (0.0, {"LeftUpperLeg": (-30, 0, 0), "RightUpperLeg": (-30, 0, 0), "LeftLowerLeg": (50, 0, 0),
           "RightLowerLeg": (50, 0, 0), "Spine": (10, 0, 0), "LeftUpperArm": (20, 0, -20),
           "RightUpperArm": (20, 0, 20), "pos": (0, -0.08, 0)}),
    (0.15, {"LeftUpperArm": (-20, 0, -150), "RightUpperArm": (-20, 0, 150), "Spine": (-8, 0, 0), "Head": (-10, 0, 0),
            "LeftUpperLeg": (10, 0, -5), "RightUpperLeg": (10, 0, 5), "LeftFoot": (30, 0, 0), "RightFoot": (30, 0, 0)}),
    (0.4, {"LeftUpperArm": (-10, 0, -120), "RightUpperArm": (-10, 0, 120), "LeftUpperLeg": (-45, 0, -5),
           "RightUpperLeg": (-25, 0, 5), "LeftLowerLeg": (70, 0, 0), "RightLowerLeg": (45, 0, 0)}),
]

LAND_KEYS = [
    (0.0, {"LeftUpperLeg": (-25, 0, -5), "RightUpperLeg": (-25, 0, 5), "LeftLowerLeg": (40, 0, 0),
           "RightLowerLeg": (40, 0, 0), "LeftUpperArm": (0, 0, -60), "RightUpperArm": (0, 0, 60)}),
    (0.1, {"LeftUpperLeg": (-55, 0, -8), "RightUpperLeg": (-55, 0, 8), "LeftLowerLeg": (90, 0, 0),
           "RightLowerLeg": (90, 0, 0), "LeftFoot": (-30, 0, 0), "RightFoot": (-30, 0, 0), "Spine": (18, 0, 0),
           "LeftUpperArm": (-20, 0, -45), "RightUpperArm": (-20, 0, 45), "pos": (0, -0.14, 0)}),
    (0.35, STAND),
]

BELLY_KEYS = [
    (0.0, {"Hips": (90, 0, 0), "Head": (-40, 0, 10), "LeftUpperArm": (-20, 0, -80), "RightUpperArm": (-20, 0, 80),
           "LeftLowerArm": (-60, 0, 0), "RightLowerArm": (-60, 0, 0), "LeftUpperLeg": (0, 0, -10),
           "RightUpperLeg": (0, 0, 10), "pos": (0, -0.43, 0.1)}),
    (0.45, {"Hips": (85, 0, 0), "Head": (-50, 0, 0), "LeftUpperArm": (-80, 0, -15), "RightUpperArm": (-80, 0, 15),
            "LeftLowerArm": (-5, 0, 0), "RightLowerArm": (-5, 0, 0), "LeftUpperLeg": (0, 0, -8),
            "RightUpperLeg": (0, 0, 8), "pos": (0, -0.33, 0.1)}),
    (0.85, {"Hips": (50, 0, 0), "Spine": (20, 0, 0), "Head": (-40, 0, 0),
            "LeftUpperArm": (-70, 0, -10), "RightUpperArm": (-70, 0, 10),
            "LeftUpperLeg": (-40, 0, -8), "RightUpperLeg": (-40, 0, 8), "LeftLowerLeg": (120, 0, 0),
            "RightLowerLeg": (120, 0, 0), "pos": (0, -0.3, 0.05)}),
    (1.25, CROUCH),
    (1.7, STAND),
]

BACK_KEYS = [
    (0.0, {"Hips": (-90, 0, 0), "Head": (20, 0, 0), "LeftUpperArm": (0, 0, -70), "RightUpperArm": (0, 0, 70),
           "LeftUpperLeg": (0, 0, -12), "RightUpperLeg": (0, 0, 12), "pos": (0, -0.43, -0.1)}),
    (0.4, {"Hips": (-85, 0, 0), "Spine": (25, 0, 0), "Chest": (15, 0, 0), "Head": (20, 0, 0),
           "LeftUpperArm": (30, 0, -30), "RightUpperArm": (30, 0, 30),
           "LeftUpperLeg": (-10, 0, -10), "RightUpperLeg": (-10, 0, 10), "pos": (0, -0.42, -0.1)}),
    (0.85, {"Hips": (-35, 0, 0), "Spine": (35, 0, 0), "Chest": (20, 0, 0),
            "LeftUpperArm": (40, 0, -25), "RightUpperArm": (40, 0, 25), "LeftLowerArm": (-20, 0, 0),
            "RightLowerArm": (-20, 0, 0), "LeftUpperLeg": (-70, 0, -10), "RightUpperLeg": (-70, 0, 10),
            "LeftLowerLeg": (100, 0, 0), "RightLowerLeg": (100, 0, 0), "pos": (0, -0.35, -0.05)}),
    (1.25, CROUCH),
    (1.7, STAND),
]

FLOURISH_KEYS = [
    (0.0, STAND),
    (0.2, {"LeftUpperArm": (-70, 0, -25), "RightUpperArm": (-70, 0, 25), "LeftLowerArm": (-40, 0, 0),
           "RightLowerArm": (-40, 0, 0), "Spine": (8, 0, 0), "pos": (0, -0.05, 0)}),
    (0.35, {"LeftUpperArm": (-70, 0, -5), "RightUpperArm": (-70, 0, 5), "LeftLowerArm": (-40, 0, 0),
            "RightLowerArm": (-40, 0, 0), "Hips": (0, 90, 0)}),
    (0.6, {"LeftUpperArm": (0, 0, -150), "RightUpperArm": (0, 0, 150), "Hips": (0, 180, 0), "Head": (-15, 0, 0),
           "pos": (0, 0.06, 0)}),
    (0.8, {"LeftUpperArm": (0, 0, -110), "RightUpperArm": (0, 0, 110), "Hips": (0, 270, 0)}),
    (1.0, {"LeftUpperArm": (-20, 0, -45), "RightUpperArm": (-20, 0, 45), "Hips": (0, 360, 0)}),
]


def victory(t):
    """The winner's dance: jumps with both fists up, a spin on every other jump."""
    L = 2.4
    b = t / L * 4  # four jumps
    jump = pos01(S(math.pi * (b % 1)))  # in the air for each beat
    ph = b % 2
    turn = 360 * smooth(ph - 1) if ph >= 1 else 0
    pump = (1 + C(TAU * b)) / 2
    return {"Hips": (0, turn, 0), "Spine": (-6 * jump, 0, 0), "Head": (-15 * jump, 0, 0),
            "LeftUpperArm": (-10, 0, -(130 + 30 * pump)), "RightUpperArm": (-10, 0, 130 + 30 * pump),
            "LeftLowerArm": (-40 * (1 - pump), 0, 0), "RightLowerArm": (-40 * (1 - pump), 0, 0),
            "LeftUpperLeg": (-35 * jump, 0, -6), "RightUpperLeg": (-35 * jump, 0, 6),
            "LeftLowerLeg": (60 * jump, 0, 0), "RightLowerLeg": (60 * jump, 0, 0),
            "pos": (0, 0.18 * jump - 0.04 * (1 - jump) * pump, 0)}

# --- the dance vocabulary ------------------------------------------------------------
# Each move is f(b, amp) -> pose, b in beats; every move repeats within 4 beats.


def mirror(p):
    """Left and right swapped (and the turns that go with it)."""
    out = {}
    for k, v in p.items():
        if k == "pos":
            out[k] = (-v[0], v[1], v[2])
            continue
        nk = k.replace("Left", "#").replace("Right", "Left").replace("#", "Right")
        out[nk] = (v[0], -v[1], -v[2])
    return out


def dip(b):
    return (1 - C(TAU * b)) / 2  # 0 on the beat, 1 half way


LEGS = {
    "bounce": lambda b, a: {"LeftUpperLeg": (-22 * dip(b) * a, 0, -4), "RightUpperLeg": (-22 * dip(b) * a, 0, 4),
                            "LeftLowerLeg": (44 * dip(b) * a, 0, 0), "RightLowerLeg": (44 * dip(b) * a, 0, 0),
                            "LeftFoot": (-22 * dip(b) * a, 0, 0), "RightFoot": (-22 * dip(b) * a, 0, 0),
                            "pos": (0, -0.05 * dip(b) * a, 0)},
    "march": lambda b, a: {"LeftUpperLeg": (-60 * pos01(S(math.pi * b)) * a, 0, 0),
                           "RightUpperLeg": (-60 * pos01(-S(math.pi * b)) * a, 0, 0),
                           "LeftLowerLeg": (75 * pos01(S(math.pi * b)) * a, 0, 0),
                           "RightLowerLeg": (75 * pos01(-S(math.pi * b)) * a, 0, 0),
                           "pos": (0, -0.02 * abs(S(math.pi * b)), 0)},
    "kick": lambda b, a: {"LeftUpperLeg": (-75 * pos01(S(math.pi * b)) ** 2 * a, 0, 0),
                          "RightUpperLeg": (-75 * pos01(-S(math.pi * b)) ** 2 * a, 0, 0),
                          "LeftLowerLeg": (20 * (1 - pos01(S(math.pi * b))), 0, 0),
                          "RightLowerLeg": (20 * (1 - pos01(-S(math.pi * b))), 0, 0),
                          "LeftFoot": (25 * pos01(S(math.pi * b)), 0, 0), "RightFoot": (25 * pos01(-S(math.pi * b)), 0, 0),
                          "pos": (0, -0.03, 0)},
    "step_touch": lambda b, a: add_pose(
        {"Hips": (0, 0, 6 * S(math.pi * b) * a)},
        {"LeftUpperLeg": (-10 * pos01(S(math.pi * b)), 0, -20 * pos01(S(math.pi * b)) * a),
         "LeftLowerLeg": (35 * pos01(S(math.pi * b)) * a, 0, 0),
         "RightUpperLeg": (-10 * pos01(-S(math.pi * b)), 0, 20 * pos01(-S(math.pi * b)) * a),
         "RightLowerLeg": (35 * pos01(-S(math.pi * b)) * a, 0, 0)}),
    "twist_feet": lambda b, a: {"LeftUpperLeg": (-12, 28 * S(TAU * b) * a, 0), "RightUpperLeg": (-12, 28 * S(TAU * b) * a, 0),
                                "LeftLowerLeg": (24, 0, 0), "RightLowerLeg": (24, 0, 0),
                                "Hips": (0, -14 * S(TAU * b) * a, 0), "pos": (0, -0.03, 0)},
    "hop": lambda b, a: {"LeftUpperLeg": (-30 * pos01(S(TAU * b)) * a, 0, -5), "RightUpperLeg": (-30 * pos01(S(TAU * b)) * a, 0, 5),
                         "LeftLowerLeg": (60 * pos01(S(TAU * b)) * a, 0, 0), "RightLowerLeg": (60 * pos01(S(TAU * b)) * a, 0, 0),
                         "pos": (0, 0.09 * pos01(S(TAU * b)) * a - 0.03 * pos01(-S(TAU * b)), 0)},
    "running_man": lambda b, a: {"LeftUpperLeg": (-45 * S(math.pi * b) * a, 0, 0), "RightUpperLeg": (45 * S(math.pi * b) * a, 0, 0),
                                 "LeftLowerLeg": (25 + 40 * pos01(S(math.pi * b)) * a, 0, 0),
                                 "RightLowerLeg": (25 + 40 * pos01(-S(math.pi * b)) * a, 0, 0),
                                 "Spine": (10, 0, 0), "pos": (0, -0.04 * dip(b), 0)},
    "side_kick": lambda b, a: {"LeftUpperLeg": (0, 0, -45 * pos01(S(math.pi * b)) ** 2 * a),
                               "RightUpperLeg": (0, 0, 45 * pos01(-S(math.pi * b)) ** 2 * a),
                               "Hips": (0, 0, 8 * S(math.pi * b) * a)},
    "wide_groove": lambda b, a: {"LeftUpperLeg": (-20 * dip(b), 0, -18), "RightUpperLeg": (-20 * dip(b), 0, 18),
                                 "LeftLowerLeg": (35 * dip(b), 0, 0), "RightLowerLeg": (35 * dip(b), 0, 0),
                                 "Hips": (0, 0, 5 * S(math.pi * b) * a), "pos": (0, -0.05 - 0.04 * dip(b) * a, 0)},
    "charleston": lambda b, a: {"LeftUpperLeg": (-15, 25 * S(TAU * b) * a, 0), "RightUpperLeg": (-15, -25 * S(TAU * b) * a, 0),
                                "LeftLowerLeg": (30, 0, 0), "RightLowerLeg": (30, 0, 0), "pos": (0, -0.04, 0)},
    "squat_pulse": lambda b, a: {"LeftUpperLeg": (-55 * (1 - C(math.pi * b)) / 2 * a, 0, -12),
                                 "RightUpperLeg": (-55 * (1 - C(math.pi * b)) / 2 * a, 0, 12),
                                 "LeftLowerLeg": (95 * (1 - C(math.pi * b)) / 2 * a, 0, 0),
                                 "RightLowerLeg": (95 * (1 - C(math.pi * b)) / 2 * a, 0, 0),
                                 "Spine": (15 * (1 - C(math.pi * b)) / 2, 0, 0),
                                 "pos": (0, -0.16 * (1 - C(math.pi * b)) / 2 * a, 0)},
    "moonwalk": lambda b, a: {"LeftUpperLeg": (20 * S(math.pi * b) * a, 0, 0), "RightUpperLeg": (-20 * S(math.pi * b) * a, 0, 0),
                              "LeftLowerLeg": (40 * pos01(-S(math.pi * b)) * a, 0, 0),
                              "RightLowerLeg": (40 * pos01(S(math.pi * b)) * a, 0, 0),
                              "LeftFoot": (-30 * pos01(-S(math.pi * b)), 0, 0), "RightFoot": (-30 * pos01(S(math.pi * b)), 0, 0),
                              "Spine": (-6, 0, 0)},
}

ARMS = {
    "wave_overhead": lambda b, a: {"LeftUpperArm": (0, 0, -150 + 25 * S(math.pi * b) * a),
                                   "RightUpperArm": (0, 0, 150 + 25 * S(math.pi * b) * a),
                                   "LeftLowerArm": (0, 0, 20 * S(math.pi * b) * a), "RightLowerArm": (0, 0, 20 * S(math.pi * b) * a)},
    "fist_pump": lambda b, a: {"RightUpperArm": (-(100 + 60 * (1 + S(TAU * b)) / 2 * a), 0, 20),
                               "RightLowerArm": (-70 * (1 - (1 + S(TAU * b)) / 2), 0, 0),
                               "LeftUpperArm": (25, 0, -35), "LeftLowerArm": (-100, 0, 0)},
    "disco_point": lambda b, a: {"RightUpperArm": (-20, 0, 30 + 110 * (1 + C(math.pi * b)) / 2 * a),
                                 "LeftUpperArm": (15, 0, -25), "LeftLowerArm": (-95, 0, 0),
                                 "Head": (-10 * (1 + C(math.pi * b)) / 2, 15 * (1 + C(math.pi * b)) / 2, 0)},
    "clap": lambda b, a: {"LeftUpperArm": (-70, 0, -(12 + 28 * (1 + C(TAU * b)) / 2 * a)),
                          "RightUpperArm": (-70, 0, 12 + 28 * (1 + C(TAU * b)) / 2 * a),
                          "LeftLowerArm": (-25, -20, 0), "RightLowerArm": (-25, 20, 0)},
    "chicken": lambda b, a: {"LeftUpperArm": (0, 0, -(12 + 55 * dip(b) * a)), "RightUpperArm": (0, 0, 12 + 55 * dip(b) * a),
                             "LeftLowerArm": (-140, 0, 0), "RightLowerArm": (-140, 0, 0),
                             "Head": (10 * dip(b), 0, 0)},
    "raise_roof": lambda b, a: {"LeftUpperArm": (0, 0, -(95 + 40 * dip(b) * a)), "RightUpperArm": (0, 0, 95 + 40 * dip(b) * a),
                                "LeftLowerArm": (0, 0, -(80 * (1 - dip(b)))), "RightLowerArm": (0, 0, 80 * (1 - dip(b)))},
    "windmill": lambda b, a: {"RightUpperArm": (-360 * ((b / 2) % 1), 0, 12), "LeftUpperArm": (-360 * ((b / 2 + 0.5) % 1), 0, -12)},
    "robot": lambda b, a: (lambda s: {"LeftUpperArm": (-80 + 50 * s, 0, -10), "RightUpperArm": (-30 - 50 * s, 0, 10),
                                      "LeftLowerArm": (-90, 0, 0), "RightLowerArm": (-90, 0, 0),
                                      "Head": (0, 30 * (s - 0.5), 0)})(smooth(((b % 2) - 0.8) / 0.2) if b % 2 < 1 else 1 - smooth((b % 2 - 1.8) / 0.2)),
    "sprinkler": lambda b, a: {"LeftUpperArm": (-20, 0, -125), "LeftLowerArm": (-125, 0, 0),
                               "RightUpperArm": (-85, -55 + 110 * (math.floor(b * 2) % 8) / 7 if (math.floor(b * 2) % 8) < 7 else 55, 0),
                               "Head": (0, -15 + 30 * (math.floor(b * 2) % 8) / 7, 0)},
    "swim": lambda b, a: {"LeftUpperArm": (-90 + 35 * C(TAU * b) * a, 0, -(30 + 30 * S(TAU * b) * a)),
                          "RightUpperArm": (-90 + 35 * C(TAU * b) * a, 0, 30 + 30 * S(TAU * b) * a),
                          "LeftLowerArm": (-20, 0, 0), "RightLowerArm": (-20, 0, 0), "Head": (-10 * S(TAU * b), 0, 0)},
    "hands_on_hips": lambda b, a: {"LeftUpperArm": (15, 0, -45), "RightUpperArm": (15, 0, 45),
                                   "LeftLowerArm": (-110, 0, -10), "RightLowerArm": (-110, 0, 10),
                                   "Chest": (0, 0, 6 * S(math.pi * b) * a)},
    "lasso": lambda b, a: {"RightUpperArm": (-10 + 20 * C(TAU * b), 25 * S(TAU * b), 160),
                           "RightLowerArm": (0, 0, 10 + 10 * S(TAU * b)), "LeftUpperArm": (-40, 0, -30),
                           "LeftLowerArm": (-70, 0, 0)},
    "floss": lambda b, a: {"LeftUpperArm": (28 * C(TAU * b) * a, 0, -20 + 40 * S(TAU * b) * a),
                           "RightUpperArm": (-28 * C(TAU * b) * a, 0, 20 + 40 * S(TAU * b) * a),
                           "Hips": (0, 0, -10 * S(TAU * b) * a)},
    "egypt": lambda b, a: (lambda s: {"LeftUpperArm": (0, 0, -90), "RightUpperArm": (0, 0, 90),
                                      "LeftLowerArm": (0, 0, -90 + 180 * s), "RightLowerArm": (0, 0, -90 + 180 * s),
                                      "Head": (0, 0, -12 + 24 * s)})((1 - C(math.pi * b)) / 2),
    "shimmy_shoulders": lambda b, a: {"LeftUpperArm": (0, 0, -(18 + 10 * S(2 * TAU * b) * a)),
                                      "RightUpperArm": (0, 0, 18 - 10 * S(2 * TAU * b) * a),
                                      "LeftLowerArm": (-60, 0, 0), "RightLowerArm": (-60, 0, 0),
                                      "Chest": (0, 12 * S(2 * TAU * b) * a, 0)},
    "sky_and_floor": lambda b, a: {"RightUpperArm": (-15, 0, 40 + 110 * smooth((1 - C(math.pi * b)) / 2) * a),
                                   "RightLowerArm": (0, 0, 0), "LeftUpperArm": (20, 0, -30), "LeftLowerArm": (-100, 0, 0),
                                   "Head": (-20 * smooth((1 - C(math.pi * b)) / 2), 20 * smooth((1 - C(math.pi * b)) / 2), 0),
                                   "Hips": (0, 0, -8 * smooth((1 - C(math.pi * b)) / 2))},
    "jazz_hands": lambda b, a: {"LeftUpperArm": (-40, 0, -70), "RightUpperArm": (-40, 0, 70),
                                "LeftLowerArm": (-60, 0, 0), "RightLowerArm": (-60, 0, 0),
                                "LeftHand": (0, 40 * S(2 * TAU * b) * a, 0), "RightHand": (0, -40 * S(2 * TAU * b) * a, 0)},
}

TORSO = {
    "head_bob": lambda b, a: {"Head": (14 * dip(b) * a, 0, 0), "Chest": (4 * dip(b), 0, 0)},
    "sway": lambda b, a: {"Spine": (0, 0, 8 * S(math.pi * b) * a), "Chest": (0, 0, 5 * S(math.pi * b) * a),
                          "Head": (0, 0, -6 * S(math.pi * b) * a)},
    "twist": lambda b, a: {"Spine": (0, 22 * S(math.pi * b) * a, 0), "Chest": (0, 10 * S(math.pi * b) * a, 0),
                           "Head": (0, -12 * S(math.pi * b) * a, 0)},
    "headbang": lambda b, a: {"Head": (30 * dip(b) * a, 0, 0), "Chest": (12 * dip(b) * a, 0, 0), "Spine": (6 * dip(b), 0, 0)},
    "body_roll": lambda b, a: {"Spine": (10 * S(math.pi * b) * a, 0, 0), "Chest": (10 * S(math.pi * b - 1) * a, 0, 0),
                               "Head": (10 * S(math.pi * b - 2) * a, 0, 0)},
    "chest_circle": lambda b, a: {"Chest": (9 * C(math.pi * b / 2) * a, 0, 9 * S(math.pi * b / 2) * a),
                                  "Head": (-5 * C(math.pi * b / 2), 0, -5 * S(math.pi * b / 2))},
    "look_around": lambda b, a: {"Head": (0, 35 * S(math.pi * b / 2) * a, 0)},
    "lean_groove": lambda b, a: {"Spine": (-10 + 6 * S(TAU * b) * a, 0, 0), "Head": (8, 0, 0)},
}

# Whole-body moves for the epic dances; each fills a 4-beat bar.
BODY = {
    "spin": lambda b, a: {"Hips": (0, 360 * smooth(b % 4 / 4 * 1.25 - 0.125), 0)},
    "double_spin": lambda b, a: {"Hips": (0, 720 * smooth(b % 4 / 4 * 1.2 - 0.1), 0),
                                 "LeftUpperArm": (0, 0, -60), "RightUpperArm": (0, 0, 60)},
    "step_turns": lambda b, a: {"Hips": (0, 90 * (math.floor(b % 4) + smooth((b % 1) * 2)), 0)},
    "backflip": lambda b, a: (lambda u: {"Hips": (-360 * smooth(u), 0, 0),
                                         "LeftUpperLeg": (-70 * S(math.pi * u), 0, 0), "RightUpperLeg": (-70 * S(math.pi * u), 0, 0),
                                         "LeftLowerLeg": (110 * S(math.pi * u), 0, 0), "RightLowerLeg": (110 * S(math.pi * u), 0, 0),
                                         "pos": (0, 0.55 * S(math.pi * u), 0)})(min(1.0, max(0.0, (b % 4 - 1) / 2))),
    "cartwheel": lambda b, a: (lambda u: {"Hips": (0, 0, -360 * smooth(u)),
                                          "LeftUpperArm": (0, 0, -165 * S(math.pi * u)), "RightUpperArm": (0, 0, 165 * S(math.pi * u)),
                                          "LeftUpperLeg": (0, 0, -35 * S(math.pi * u)), "RightUpperLeg": (0, 0, 35 * S(math.pi * u)),
                                          "pos": (0, 0.25 * S(math.pi * u), 0)})(min(1.0, max(0.0, (b % 4 - 0.5) / 3))),
    "headspin": lambda b, a: (lambda u: {"Hips": (180 * S(math.pi * u) ** 0.5 if u > 0 else 0, 720 * smooth(u), 0),
                                         "LeftUpperLeg": (0, 0, -40 * S(math.pi * u)), "RightUpperLeg": (0, 0, 40 * S(math.pi * u)),
                                         "LeftUpperArm": (0, 0, -150 * S(math.pi * u)), "RightUpperArm": (0, 0, 150 * S(math.pi * u)),
                                         "pos": (0, -0.05 * S(math.pi * u), 0)})(min(1.0, max(0.0, (b % 4 - 0.25) / 3.5))),
    "jump_spin": lambda b, a: {"Hips": (0, 180 * (math.floor(b % 4 / 2) + smooth((b % 2 - 0.5) * 1.0)), 0),
                               "LeftUpperLeg": (-35 * pos01(S(math.pi * b)), 0, 0), "RightUpperLeg": (-35 * pos01(S(math.pi * b)), 0, 0),
                               "LeftLowerLeg": (70 * pos01(S(math.pi * b)), 0, 0), "RightLowerLeg": (70 * pos01(S(math.pi * b)), 0, 0),
                               "pos": (0, 0.2 * pos01(S(math.pi * b)), 0)},
    "worm_wave": lambda b, a: {"Spine": (18 * S(math.pi * b / 2), 0, 0), "Chest": (18 * S(math.pi * b / 2 - 0.8), 0, 0),
                               "Head": (15 * S(math.pi * b / 2 - 1.6), 0, 0),
                               "LeftUpperArm": (0, 0, -90 - 30 * S(math.pi * b / 2 - 2.4)), "LeftLowerArm": (0, 0, -30 * S(math.pi * b / 2 - 3.2)),
                               "RightUpperArm": (0, 0, 90 + 30 * S(math.pi * b / 2 + 0.8)), "RightLowerArm": (0, 0, 30 * S(math.pi * b / 2 + 1.6))},
    "power_slide": lambda b, a: (lambda u: {"Hips": (0, 0, 0), "LeftUpperLeg": (-30 * u, 0, -50 * u), "RightUpperLeg": (20 * u, 0, 10 * u),
                                            "LeftLowerLeg": (10 * u, 0, 0), "RightLowerLeg": (120 * u, 0, 0),
                                            "Spine": (-20 * u, 0, 0), "Head": (-25 * u, 0, 0),
                                            "RightUpperArm": (-30 * u, 0, 160 * u), "LeftUpperArm": (0, 0, -40 * u),
                                            "pos": (0, -0.3 * u, 0)})(S(math.pi * (b % 4) / 4) ** 2),
}

MOVE_NAMES = {
    "bounce": "Bounce", "march": "March", "kick": "Kick", "step_touch": "Step", "twist_feet": "Twist",
    "hop": "Hop", "running_man": "Runner", "side_kick": "Side Kick", "wide_groove": "Groove",
    "charleston": "Charleston", "squat_pulse": "Squat", "moonwalk": "Glide",
    "wave_overhead": "Wave", "fist_pump": "Pump", "disco_point": "Disco", "clap": "Clap", "chicken": "Chicken",
    "raise_roof": "Roof", "windmill": "Windmill", "robot": "Robot", "sprinkler": "Sprinkler", "swim": "Swim",
    "hands_on_hips": "Sass", "lasso": "Lasso", "floss": "Floss", "egypt": "Pharaoh",
    "shimmy_shoulders": "Shimmy", "sky_and_floor": "Fever", "jazz_hands": "Jazz",
    "spin": "Spin", "double_spin": "Whirl", "step_turns": "Turns", "backflip": "Flip", "cartwheel": "Cartwheel",
    "headspin": "Headspin", "jump_spin": "Jump Spin", "worm_wave": "Wave Worm", "power_slide": "Slide",
}

REGULAR = 22
EPIC = 17


def make_dance(index, used):
    """One dance: a few bars, each a legs, an arms and a torso move (and for an epic one, a
    whole-body move in its showpiece bar), cross-faded over a quarter beat at each bar line."""
    epic = index >= REGULAR
    rng = random.Random(7919 * (index + 1))
    arm_names = sorted(ARMS)
    leg_names = sorted(LEGS)
    torso_names = sorted(TORSO)
    body_names = sorted(BODY)
    bpm = rng.choice([132, 138, 144, 150]) if epic else rng.choice([100, 108, 112, 116, 120, 124, 128])
    amp = 1.2 if epic else 1.0
    bars = rng.choice([3, 4]) if epic else rng.choice([2, 2, 3])
    beats_per_bar = 4
    # The first bar's arms give every dance its own signature.
    arms = [arm_names[(index * 7) % len(arm_names)]]
    while len(arms) < bars:
        c = rng.choice(arm_names)
        if c not in arms:
            arms.append(c)
    legs = rng.sample(leg_names, bars)
    # No two dances open with the same arms and legs.
    while (arms[0], legs[0]) in used:
        legs = rng.sample(leg_names, bars)
    used.add((arms[0], legs[0]))
    torsos = [rng.choice(torso_names) for _ in range(bars)]
    mirrors = [rng.random() < 0.35 for _ in range(bars)]
    body = [None] * bars
    if epic:
        body[rng.randrange(1, bars)] = body_names[(index - REGULAR) % len(body_names)]
    bar_len = beats_per_bar * 60.0 / bpm
    length = bars * bar_len
    fade = 0.25 * 60.0 / bpm

    def bar_pose(k, t):
        b = t * bpm / 60.0
        parts = [LEGS[legs[k]](b, amp), ARMS[arms[k]](b, amp), TORSO[torsos[k]](b, amp)]
        if body[k]:
            whole = BODY[body[k]](b, amp)
            # A whole-body move takes over the limbs it names.
            for p in parts:
                for bone in list(p):
                    if bone in whole and bone not in ("pos",):
                        del p[bone]
            parts.append(whole)
        p = add_pose(*parts)
        return pose_quats(mirror(p) if mirrors[k] else p)

    def sample(t):
        t = t % length if t < length else 0.0
        k = min(bars - 1, int(t // bar_len))
        q, p = bar_pose(k, t)
        into_next = (k + 1) * bar_len - t
        if into_next < fade:
            q2, p2 = bar_pose((k + 1) % bars, t)
            q, p = blend(q, p, q2, p2, smooth(1 - into_next / fade))
        return q, p

    title = " ".join(dict.fromkeys(MOVE_NAMES[m] for m in (body[1:] + arms[:1] + legs[:1]) if m))
    return length, sample, title, {"bpm": bpm, "bars": bars, "legs": legs, "arms": arms, "torso": torsos,
                                   "body": [b for b in body if b]}

# --- controllers ---------------------------------------------------------------------


def dance_tree():
    total = REGULAR + EPIC - 1  # "DanceNumber" is the dance number divided by 38
    return {"blendTree": {"parameter": "DanceNumber",
                          "children": [{"clip": f"Dance{j:02d}", "threshold": j / total} for j in range(total + 1)]}}


def dances_machine(stop_dance):
    leave = [
        {"exit": True, "conditions": [["Dancing", "IfNot"]], "duration": 0.25},
    ]
    if stop_dance:
        leave.append({"exit": True, "conditions": [["IsGrounded", "IfNot"]], "duration": 0.1})
    dance = {"name": "Dance", "motion": dance_tree(), "transitions": leave}
    if stop_dance:
        dance["behaviours"] = [{"type": "StopDance"}]
    return {
        "name": "Dances",
        "behaviours": [{"type": "RandomDance", "parameterName": "RandomInt", "minValue": 0, "maxValue": 1}],
        "entry": [{"to": "Flourish", "conditions": [["RandomInt", "Equals", 1]]}],
        "defaultState": "Dance",
        "states": [
            {"name": "Flourish", "motion": "DanceFlourish",
             "transitions": [{"to": "Dance", "hasExitTime": True, "exitTime": 1, "duration": 0.15}] + leave},
            dance,
        ],
    }


def player_controller():
    return {
        "comment": COMMENT,
        "parameters": [
            {"name": "IsGrounded", "type": "Bool", "default": True},
            {"name": "Movement", "type": "Float"},
            {"name": "Dive", "type": "Bool"},
            {"name": "Dancing", "type": "Bool"},
            {"name": "DanceNumber", "type": "Float"},
            {"name": "Grab", "type": "Bool"},
            {"name": "RandomInt", "type": "Int"},
        ],
        "layers": [
            {"name": "Base Layer", "stateMachine": {
                "defaultState": "Grounded",
                "states": [
                    {"name": "Grounded",
                     "motion": {"blendTree": {"parameter": "Movement", "children": [
                         {"clip": "Idle", "threshold": 0}, {"clip": "Run", "threshold": 4}]}},
                     "transitions": [
                         {"to": "Jump", "conditions": [["IsGrounded", "IfNot"]], "duration": 0.1},
                         {"to": "Dances", "conditions": [["Dancing", "If"], ["IsGrounded", "If"]], "duration": 0.2}]},
                    {"name": "Jump", "motion": "Jump", "transitions": [
                        {"to": "Land", "conditions": [["IsGrounded", "If"]], "duration": 0.05},
                        {"to": "Fall", "hasExitTime": True, "exitTime": 1, "duration": 0.15}]},
                    {"name": "Fall", "motion": "Fall", "transitions": [
                        {"to": "Land", "conditions": [["IsGrounded", "If"]], "duration": 0.05}]},
                    {"name": "Land", "motion": "Land", "transitions": [
                        {"to": "Jump", "conditions": [["IsGrounded", "IfNot"]], "duration": 0.1},
                        {"to": "Grounded", "conditions": [["Movement", "Greater", 0.5]], "duration": 0.1},
                        {"to": "Grounded", "hasExitTime": True, "exitTime": 0.8, "duration": 0.15}]},
                    {"name": "Dive", "motion": "Dive", "transitions": [
                        {"to": "Land", "conditions": [["Dive", "IfNot"], ["IsGrounded", "If"]], "duration": 0.1},
                        {"to": "Fall", "conditions": [["Dive", "IfNot"], ["IsGrounded", "IfNot"]], "duration": 0.2}]},
                ],
                "anyState": [{"to": "Dive", "conditions": [["Dive", "If"]], "duration": 0.1}],
                "stateMachines": [
                    {"name": "GetUp",
                     "behaviours": [{"type": "DisableMovementBehaviour"}, {"type": "StandUpAfterGettingUp"}],
                     "defaultState": "GetUpFromBelly",
                     "states": [
                         {"name": "GetUpFromBelly", "motion": "GetUpFromBelly",
                          "transitions": [{"exit": True, "hasExitTime": True, "exitTime": 0.95, "duration": 0.15}]},
                         {"name": "GetUpFromBack", "motion": "GetUpFromBack",
                          "transitions": [{"exit": True, "hasExitTime": True, "exitTime": 0.95, "duration": 0.15}]},
                     ]},
                    dances_machine(True),
                ],
            }},
            {"name": "Grab", "weight": 0, "blending": "Override",
             "mask": ["LeftUpperArm", "LeftLowerArm", "LeftHand", "RightUpperArm", "RightLowerArm", "RightHand"],
             "stateMachine": {"defaultState": "Empty", "states": [
                 {"name": "Empty", "transitions": [{"to": "Grab", "conditions": [["Grab", "If"]], "duration": 0.1}]},
                 {"name": "Grab", "motion": "Grab",
                  "transitions": [{"to": "Empty", "conditions": [["Grab", "IfNot"]], "duration": 0.15}]},
             ]}},
        ],
    }


def character_controller():
    return {
        "comment": COMMENT,
        "parameters": [
            {"name": "Dancing", "type": "Bool"},
            {"name": "DanceNumber", "type": "Float"},
            {"name": "RandomInt", "type": "Int"},
            {"name": "Victory", "type": "Trigger"},
        ],
        "layers": [
            {"name": "Base Layer", "stateMachine": {
                "defaultState": "Idle",
                "states": [
                    {"name": "Idle", "motion": "Idle",
                     "transitions": [{"to": "Dances", "conditions": [["Dancing", "If"]], "duration": 0.2}]},
                    {"name": "Victory", "motion": "Victory", "transitions": [
                        {"to": "Dances", "conditions": [["Dancing", "If"]], "hasExitTime": True, "exitTime": 1,
                         "duration": 0.2},
                        {"to": "Idle", "conditions": [["Dancing", "IfNot"]], "hasExitTime": True, "exitTime": 2,
                         "duration": 0.3}]},
                ],
                "anyState": [{"to": "Victory", "conditions": [["Victory", "If"]], "duration": 0.15}],
                "stateMachines": [dances_machine(False)],
            }},
        ],
    }

# --- main ----------------------------------------------------------------------------


def main():
    root = Path(__file__).resolve().parents[2]
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "assets/animation"
    for sub in ("rigs", "clips", "controllers"):
        (out / sub).mkdir(parents=True, exist_ok=True)

    (out / "rigs/Pod.json").write_text(json.dumps(pod_rig(), indent=1) + "\n")
    (out / "rigs/Knight.json").write_text(json.dumps(knight_rig(), indent=1) + "\n")

    clips = out / "clips"
    write_clip(clips / "Idle.json", 2.0, True, periodic(idle))
    write_clip(clips / "Run.json", 0.6, True, periodic(run))
    write_clip(clips / "Jump.json", 0.4, False, keyed(JUMP_KEYS))
    write_clip(clips / "Fall.json", 0.8, True, periodic(fall))
    write_clip(clips / "Dive.json", 0.5, True, periodic(dive))
    write_clip(clips / "Land.json", 0.35, False, keyed(LAND_KEYS))
    write_clip(clips / "Grab.json", 0.8, True, periodic(grab))
    write_clip(clips / "GetUpFromBelly.json", 1.7, False, keyed(BELLY_KEYS))
    write_clip(clips / "GetUpFromBack.json", 1.7, False, keyed(BACK_KEYS))
    write_clip(clips / "DanceFlourish.json", 1.0, False, keyed(FLOURISH_KEYS))
    write_clip(clips / "Victory.json", 2.4, True, periodic(victory))

    catalogue = []
    used = set()
    for j in range(REGULAR + EPIC):
        length, sample, title, recipe = make_dance(j, used)
        write_clip(clips / f"Dance{j:02d}.json", length, True, sample)
        catalogue.append({"dance": j, "clip": f"Dance{j:02d}", "epic": j >= REGULAR, "title": title,
                          "length": round(length, 3), **recipe})
    (out / "dances.json").write_text(json.dumps({"comment": COMMENT, "dances": catalogue}, indent=1) + "\n")

    (out / "controllers/Player.json").write_text(json.dumps(player_controller(), indent=1) + "\n")
    (out / "controllers/Character.json").write_text(json.dumps(character_controller(), indent=1) + "\n")


if __name__ == "__main__":
    main()
