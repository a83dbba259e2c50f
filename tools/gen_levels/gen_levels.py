#!/usr/bin/env python3
"""Writes the seven level scenes and the shared level pieces.

Scenes (assets/scenes/): FakeDoors, SlidingDoors, CrownRace, FakeFloors,
BouncingBalls, JumpChamp, HexTiles. Pieces (assets/resources/Levels/Pieces/):
the start platform, checkpoint strip, goal arch, floor and wall blocks, the
pit's water and the crown prop.

Standard library only and deterministic: the same run gives the same bytes.
Run it by hand from the repository root after changing a layout, and commit
what it writes:

    python3 tools/gen_levels/gen_levels.py [--assets assets]

Conventions the game relies on:
  * world y up, courses run along +z; race courses start on the grid at z 0
    and 3 (x -16.5 .. 18) and end on a "GoalCollider" tagged "Goal" beyond
    z 225; a pod that falls below y -30 goes back to its last checkpoint, so
    every checkpoint lies across solid floor at y 0;
  * door rows of "FakeDoors" are 40 apart in z and each lies just past the
    boundary of its door stage (stage = z / 40 rounded), so the row a pod meets
    next is always the row of its stage;
  * survival levels eliminate below y -5; "HexTiles" has fourteen layers 20
    apart, layer k standing between y 20k and 20k + 20;
  * layers come from the game's table (assets/layers.json), by name: what
    moves across the course or is to be jumped sits on "Obstacle", the bots'
    marked volumes on "Marker", both left out of the navigation; the turning
    discs carry what touches them on the pods' layer, so the course around
    them stays on "Default".
"""
import argparse
import json
import math
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def load_layers(path):
    """The game's layer table: {name: number}, and the navigation's layer mask."""
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    numbers = {e["name"]: e["number"] for e in table["layers"]}
    mask = -1
    for name in table["leftOutOfNavigation"]:
        mask &= ~(1 << numbers[name])
    return numbers, mask


LAYERS, NAV_LAYER_MASK = load_layers(os.path.join(ROOT, "assets", "layers.json"))
OBSTACLE_LAYER = LAYERS["Obstacle"]
MARKER_LAYER = LAYERS["Marker"]

# Obstacle templates of the level mechanics (written with the mechanics).
T_FAKE_FLOOR_FIELD = "Levels/Obstacles/FakeFloorField"
T_HEX_FLOOR = "Levels/Obstacles/HexFloor"
T_CANNON = "Levels/Obstacles/Cannon"
T_CROWN = "Levels/Crown"
T_GAME_MANAGER = "Levels/GameManager"

ASSETS = "assets"


def exists(resource):
    return os.path.exists(os.path.join(ASSETS, "resources", resource + ".json"))


# ----------------------------------------------------------------------------
# Object helpers


def r3(v):
    return [round(float(x), 4) for x in v]


def obj(name, pos=None, rot=None, scale=None, comps=None, children=None, tag=None, layer=None,
        oid=None, active=None, template=None):
    o = {}
    if template:
        o["template"] = template
    o["name"] = name
    if oid:
        o["id"] = oid
    if tag:
        o["tag"] = tag
    if layer is not None:
        o["layer"] = layer
    if active is not None:
        o["active"] = active
    if pos is not None:
        o["position"] = r3(pos)
    if rot is not None:
        o["rotation"] = r3(rot)
    if scale is not None:
        o["scale"] = r3(scale) if isinstance(scale, (list, tuple)) else scale
    if comps:
        o["components"] = comps
    if children:
        o["children"] = children
    return o


def look(mesh, color, shadows=True):
    c = [{"type": "MeshFilter", "mesh": mesh}, {"type": "MeshRenderer", "sharedMaterials": [color]}]
    if not shadows:
        c[1]["castShadows"] = False
    return c


def box(name, pos, scale, color, collider=True, trigger=False, tag=None, layer=None, rot=None, extra=None,
        children=None, oid=None, mesh="Box", visible=True):
    comps = look(mesh, color) if visible else []
    if collider:
        comps.append({"type": "BoxCollider", "isTrigger": trigger} if trigger else {"type": "BoxCollider"})
    comps += extra or []
    return obj(name, pos, rot, scale, comps, children, tag, layer, oid)


def floor(name, x0, x1, z0, z1, color, y=0.0, layer=None):
    """A solid slab whose top is at y, covering x0..x1, z0..z1."""
    return obj(name, [(x0 + x1) / 2, y - 0.5, (z0 + z1) / 2], scale=[x1 - x0, 1, z1 - z0], layer=layer,
               template="Levels/Pieces/Floor", comps=[{"type": "MeshRenderer", "sharedMaterials": [color]}])


def wall(name, x, z0, z1, color=None, height=1.6, thick=1.0, y=0.0):
    return obj(name, [x, y + height / 2, (z0 + z1) / 2], scale=[thick, height, z1 - z0],
               template="Levels/Pieces/Wall", comps=[{"type": "MeshRenderer", "sharedMaterials": [color or C_WALL]}])


def cross_wall(name, z, x0, x1, color=None, height=1.6, thick=1.0):
    return obj(name, [(x0 + x1) / 2, height / 2, z], scale=[x1 - x0, height, thick],
               template="Levels/Pieces/Wall", comps=[{"type": "MeshRenderer", "sharedMaterials": [color or C_WALL]}])


def checkpoint(name, z, width, x=0.0):
    return obj(name, [x, 0, z], scale=[width, 1, 1], template="Levels/Pieces/Checkpoint")


def marker(name, pos, size, tag):
    """An invisible trigger volume that tells bots what is ahead."""
    return obj(name, pos, scale=size, tag=tag, layer=MARKER_LAYER,
               comps=[{"type": "BoxCollider", "isTrigger": True}])


def camera(pos, sky, look_rot=(18, 0, 0)):
    return obj("Main Camera", pos, rot=list(look_rot), tag="MainCamera", oid="maincam", comps=[
        {"type": "Camera", "backgroundColor": sky + [1], "fieldOfView": 50, "farClipPlane": 1500},
        {"type": "FollowCamera", "xAxis": {"value": 0}, "yAxis": {"value": 0.5}},
        {"type": "CameraNoise"},
        {"type": "CameraShake"},
        {"type": "AudioListener"},
    ])


def sun(rot=(45, 115, 0), color=(1, 0.96, 0.88), intensity=1.0):
    return obj("Sun", rot=list(rot), comps=[
        {"type": "Light", "lightType": 0, "color": list(color) + [1], "intensity": intensity}])


def navigation(radius=0.5):
    return obj("Navigation", comps=[{"type": "NavMeshSurface", "agentRadius": radius,
                                     "layerMask": NAV_LAYER_MASK}])


def pit(y, width=500, length=700, z=120):
    return obj("Pit", [0, y, z], scale=[width, 1, length], template="Levels/Pieces/PitWater")


def game_manager(level, spawner):
    """The level's round controller on the "GameManager" object."""
    fields = {"type": "PlayerSpawner", "gameLevel": level, "maxCountdownTimer": 5}
    fields.update(spawner)
    if exists(T_GAME_MANAGER):
        return {"template": T_GAME_MANAGER, "name": "GameManager", "components": [fields]}
    return obj("GameManager", comps=[fields])


def scene(objects):
    return {"objects": objects}


# Colours: one per kind of thing, so a course reads at a glance.
C_START = "#8c9bff"
C_TRACK = "#ffd6e8"
C_TRACK2 = "#ffc2dc"
C_WALL = "#6a78e8"
C_DOOR_FRAME = "#5b4bd6"
C_LOG = "#ff6f3c"
C_SLIDER = "#ff4fa3"
C_CONVEYOR = "#3cc9a4"
C_DISC = "#ffd23c"
C_HURDLE = "#ff9f1c"
C_CANNON = "#3b3f58"

RACE_SPAWN = {"UseRandomOffset": True, "RandomOffset": 0.3}


# ----------------------------------------------------------------------------
# Shared pieces


def start_platform(name, floor_back):
    """The 42 wide start, walled at the back and sides; its floor reaches back to z floor_back."""
    return obj(name, children=[
        box("StartFloor", [0, -0.5, (floor_back + 10) / 2], [42, 1, 10 - floor_back], C_START),
        box("StartStripe", [0, 0.01, 7.5], [42, 0.02, 0.6], "#ffffff", collider=False),
        box("BackWall", [0, 1, -8.5], [43, 2, 1], C_WALL),
        box("LeftWall", [-21.5, 1, 1], [1, 2, 18], C_WALL),
        box("RightWall", [21.5, 1, 1], [1, 2, 18], C_WALL),
    ])


def pieces():
    out = {}
    out["StartPlatform"] = start_platform("StartPlatform", -8)
    # The same start with a trench behind the grid: what rolls back down the
    # course (the cannons' balls) drops out instead of piling up where pods
    # start and come back to.
    out["StartPlatformTrench"] = start_platform("StartPlatformTrench", -4)
    # Scaled along x by the scene to the course's width.
    out["Checkpoint"] = obj("Checkpoint", tag="Checkpoint", comps=[
        {"type": "BoxCollider", "isTrigger": True, "size": [1, 4, 2], "center": [0, 2, 0]}], children=[
        box("CheckpointStripe", [0, 0.015, 0], [1, 0.03, 0.8], "#fff27a", collider=False),
    ])
    # A 30 wide finish: the pad, the arch, and the line that qualifies.
    out["Goal"] = obj("Goal", children=[
        box("GoalPad", [0, -0.5, 6], [30, 1, 24], "#ffd1ea"),
        box("GoalCollider", [0, 2, 0], [30, 4, 1], "#ffffff", trigger=True, tag="Goal", visible=False),
        box("GoalLine", [0, 0.015, 0], [30, 0.03, 1], "#ffffff", collider=False),
        box("GoalPostLeft", [-15.6, 3.5, 0], [1.2, 7, 1.2], "#ff3c8e"),
        box("GoalPostRight", [15.6, 3.5, 0], [1.2, 7, 1.2], "#ff3c8e"),
        box("GoalBanner", [0, 7.6, 0], [32.4, 1.6, 1.2], "#ffe14d", collider=False),
        box("GoalBackWall", [0, 1.5, 18.5], [31, 3, 1], C_WALL),
        box("GoalSideLeft", [-15.5, 1, 6], [1, 2, 24], C_WALL),
        box("GoalSideRight", [15.5, 1, 6], [1, 2, 24], C_WALL),
    ])
    out["Floor"] = box("Floor", [0, 0, 0], [1, 1, 1], C_TRACK)
    out["Wall"] = box("Wall", [0, 0, 0], [1, 1, 1], C_WALL)
    out["PitWater"] = obj("PitWater", comps=look("Box", "#2f6fd8", shadows=False))
    out["CrownProp"] = obj("CrownProp", comps=[
        {"type": "AnimationScript", "isAnimated": True, "isRotating": True, "rotationAngle": [0, 60, 0],
         "rotationSpeed": 1}], children=[obj("Crown", [0, 2, 0], scale=5, template=T_CROWN)])
    return {k: {"object": v} for k, v in out.items()}


def race_common(sky, level, extra_spawner=None, start="StartPlatform"):
    spawner = dict(RACE_SPAWN)
    spawner.update(extra_spawner or {})
    return [
        camera([0, 9, -16], sky),
        sun(),
        game_manager(level, spawner),
        obj("StartPlatform", template="Levels/Pieces/" + start),
    ]


def funnel(z0, z1, width):
    """Side walls from the 42 wide start down to a course `width` wide."""
    half = width / 2
    return [
        floor("Funnel", -21, 21, z0, z1, C_START),
        cross_wall("FunnelLeft", z1 - 0.5, -21, -half, C_WALL),
        cross_wall("FunnelRight", z1 - 0.5, half, 21, C_WALL),
        wall("FunnelSideLeft", -21.5, z0, z1, C_WALL),
        wall("FunnelSideRight", 21.5, z0, z1, C_WALL),
    ]


# ----------------------------------------------------------------------------
# FakeDoors: six rows of doors, one real in each.
#
# Bots guess at the leading row and follow the real doors behind it, so a
# field of 24 runs as one pack unless the course thins it out: one real door
# a row, a narrow way through it (Levels/Obstacles/RealDoor), and walls
# between the doors reaching back, so a wrong guess costs a run out of its
# bay. Rows are all drawn in the same frame, and rows drawn in the same
# millisecond shuffle alike: each row lists its places turned on by `stagger`
# from the row before, so the real door of one row never stands straight
# behind that of the last. Tuned with tools/gen_levels/field_figures.py.

FAKE_DOORS = {
    "rows": 6,            # rows the bots know, one per door stage (40 apart)
    "doors": 5,           # doors per row, 8 wide each
    "real": 1,            # real ones among them
    "stagger": 2,         # places the list turns on from one row to the next
    "bay": 12,            # walls between the doors reach this far back
    "width": 40,          # the course between its side walls
    "run_out": 38,        # from the last row to the goal line
}
DOOR_PLACE = 8  # a door's width (Levels/Obstacles/FakeDoor, RealDoor)


def door_row(k, z, p):
    """Row k at z: `doors` places 8 apart across the middle, walls beside them."""
    n = p["doors"]
    xs = [DOOR_PLACE * (i - (n - 1) / 2) for i in range(n)]
    turn = (p["stagger"] * k) % n
    order = list(range(n))[turn:] + list(range(n))[:turn]
    ids = ["row%d_p%d" % (k, i) for i in range(n)]
    row = obj("DoorRow%d" % k, [0, 0, z], oid="row%d" % k, comps=[{
        "type": "DoorShuffler", "fakeDoorSet": {"resource": "Levels/Obstacles/FakeDoor"},
        "realDoorSet": {"resource": "Levels/Obstacles/RealDoor"}, "realDoorsCount": p["real"],
        "doorPositions": ["#" + ids[i] for i in order]}],
        children=[obj("Door%d" % i, [x, 0, 0], oid=ids[i]) for i, x in enumerate(xs)])
    out = [row]
    for i in range(n - 1):
        x = DOOR_PLACE * (i + 0.5 - (n - 1) / 2)
        out.append(box("BayWall%d_%d" % (k, i), [x, 1.25, z - p["bay"] / 2], [1, 2.5, p["bay"]], C_WALL))
    half = p["width"] / 2
    doors_half = DOOR_PLACE * n / 2
    if half > doors_half:
        for side, name in ((-1, "Left"), (1, "Right")):
            x0, x1 = sorted((side * doors_half, side * half))
            out.append(box("DoorWall%s%d" % (name, k), [(x0 + x1) / 2, 2.5, z], [x1 - x0, 5, 1], C_DOOR_FRAME))
    out.append(box("DoorPostLeft%d" % k, [-half - 0.6, 2.5, z], [1.2, 5, 1.4], C_DOOR_FRAME))
    out.append(box("DoorPostRight%d" % k, [half + 0.6, 2.5, z], [1.2, 5, 1.4], C_DOOR_FRAME))
    return out


def fake_doors(p=None):
    p = dict(FAKE_DOORS, **(p or {}))
    o = race_common([0.55, 0.78, 1.0], 0)
    width = p["width"]
    half = width / 2
    row_z = [20 + 40 * k for k in range(p["rows"])]
    z_end = row_z[-1] + p["run_out"]
    o.append(floor("Track", -half, half, 10, z_end - 6, C_TRACK))
    o.append(wall("SideLeft", -half - 0.5, 10, z_end - 6))
    o.append(wall("SideRight", half + 0.5, 10, z_end - 6))
    rows = []
    for k, z in enumerate(row_z):
        o += door_row(k, z, p)
        rows.append("#row%d" % k)
        # Respawn past each row, on the floor between rows.
        o.append(checkpoint("Checkpoint%d" % k, z + 6, width - 1))
        # A coloured band between rows so the stages read at a glance.
        if z + 28 < z_end - 6:
            o.append(box("StageBand%d" % k, [0, 0.01, z + 20], [width, 0.02, 16], C_TRACK2, collider=False))
    o[2]["components"][0]["doorShufflers"] = rows
    # The 30 wide finish.
    if half > 15:
        o.append(cross_wall("FinishNeckLeft", z_end - 6.5, -half - 1, -15, C_WALL))
        o.append(cross_wall("FinishNeckRight", z_end - 6.5, 15, half + 1, C_WALL))
    o.append(obj("Goal", [0, 0, z_end], template="Levels/Pieces/Goal"))
    o.append(pit(-26))
    o.append(navigation())
    return scene(o)


# ----------------------------------------------------------------------------
# SlidingDoors: walls of panels that slide to and fro, hurdles at the end.

# The panels leave gaps wide enough that a field of 24 is through in about two minutes.
SLIDER_WIDTH = 5.5


def sliding_doors():
    o = race_common([0.98, 0.72, 0.62], 1)
    width = 26
    half = width / 2
    o += funnel(10, 14, width)
    z_end = 246
    o.append(floor("TrackA", -half, half, 14, 120, "#c9f5d9"))
    o.append(floor("TrackB", -half, half, 120, 228, "#b2eec8"))
    o.append(obj("FinishNeck", [0, -0.5, 234], scale=[30, 1, 12], template="Levels/Pieces/Floor"))
    o.append(wall("SideLeft", -half - 0.5, 14, 228))
    o.append(wall("SideRight", half + 0.5, 14, 228))
    # Rows of two panels moving in step: there is always a gap, but it wanders.
    row_z = [30, 58, 86, 114, 142, 170]
    speeds = [1.5, 2.0, 2.2, 2.5, 2.8, 3.0]
    for k, (z, speed) in enumerate(zip(row_z, speeds)):
        flip = 1 if k % 2 == 0 else -1
        for p, (lo, hi) in enumerate([(-8.0, -1.5), (1.5, 8.0)]):
            a, b = (lo, hi) if (p == 0) == (flip == 1) else (hi, lo)
            ids = ["slide%d_%d_a" % (k, p), "slide%d_%d_b" % (k, p)]
            o.append(obj("SlideStop%d_%d_A" % (k, p), [a, 1.5, z], oid=ids[0]))
            o.append(obj("SlideStop%d_%d_B" % (k, p), [b, 1.5, z], oid=ids[1]))
            o.append(box("SlidingDoor%d_%d" % (k, p), [a, 1.5, z], [SLIDER_WIDTH, 3, 1], C_SLIDER, layer=OBSTACLE_LAYER,
                         tag="FakeDoor", extra=[
                             {"type": "Rigidbody", "isKinematic": True, "useGravity": False},
                             {"type": "KEntity"},
                             {"type": "WaypointController", "waitTime": 0.6, "movementSpeed": speed,
                              "waypoints": ["#" + ids[0], "#" + ids[1]]}]))
        o.append(box("SlideRail%d" % k, [0, 3.2, z], [width + 1, 0.4, 1.4], C_DOOR_FRAME, collider=False))
        o.append(checkpoint("Checkpoint%d" % k, z + 5, width - 1))
    # Past z 200 the bots jump what their sensor sees: low hurdles.
    for k, z in enumerate([204, 212, 220]):
        o.append(box("Hurdle%d" % k, [0, 0.3, z], [width, 0.6, 0.6], C_HURDLE, layer=OBSTACLE_LAYER))
        o.append(marker("HurdleAhead%d" % k, [0, 0.8, z - 1.6], [width, 1.6, 2.2], "Obstacle"))
    o.append(checkpoint("Checkpoint6", 198, width - 1))
    o.append(obj("Goal", [0, 0, z_end], template="Levels/Pieces/Goal"))
    o.append(pit(-26))
    o.append(navigation())
    return scene(o)


# ----------------------------------------------------------------------------
# CrownRace: spinning logs, conveyors, turning discs and the crown at the end.

def spinning_log(name, centre, length, speed, height=0.7, color=C_LOG):
    """A log sweeping about a post; bots see it coming through a wider volume."""
    log = box("SpinningLog", [0, 0, 0], [length, 0.7, 0.7], color, tag="SpinningLog", layer=OBSTACLE_LAYER,
              extra=[{"type": "KEntity"}])
    ahead = marker("LogAhead", [0, 0.3, 0], [length, 1.6, 3.0], "Obstacle")
    return obj(name, [centre[0], height, centre[1]], layer=OBSTACLE_LAYER, comps=[
        {"type": "Rigidbody", "isKinematic": True, "useGravity": False},
        {"type": "AngularVelocityAnimator", "angularVelocity": [0, speed, 0], "rb": "#" + name.lower()},
    ], children=[log, ahead], oid=name.lower())


def crown_race():
    o = race_common([0.62, 0.86, 0.98], 3)
    width = 24
    half = width / 2
    o += funnel(10, 14, width)
    # Section 1: spinning logs.
    o.append(floor("LogField", -half, half, 14, 70, "#e4d6ff"))
    o.append(wall("LogSideLeft", -half - 0.5, 14, 70))
    o.append(wall("LogSideRight", half + 0.5, 14, 70))
    for k, (z, speed) in enumerate([(28, 1.9), (44, -2.3), (60, 2.7)]):
        o.append(box("LogPost%d" % k, [0, 1, z], [1.2, 2, 1.2], "#6b3e26"))
        o.append(spinning_log("Spinner%d" % k, (0, z), 22, speed))
    o.append(checkpoint("Checkpoint0", 18, width - 1))
    o.append(checkpoint("Checkpoint1", 66, width - 1))
    # Section 2: conveyors pushing back, with slower lanes at the sides.
    for lane, (x0, x1, speed) in enumerate([(-half, -4, -0.25), (-4, 4, -0.5), (4, half, -0.25)]):
        o.append(box("Conveyor%d" % lane, [(x0 + x1) / 2, -0.5, 95], [x1 - x0, 1, 50], C_CONVEYOR, extra=[
            {"type": "MovingTexture", "speed": speed, "scrollSpeed": -0.4}]))
    for k in range(6):
        o.append(box("ConveyorChevron%d" % k, [0, 0.015, 76 + 8 * k], [width, 0.03, 0.5], "#1f8f72",
                     collider=False))
    o.append(wall("BeltSideLeft", -half - 0.5, 70, 120))
    o.append(wall("BeltSideRight", half + 0.5, 70, 120))
    o.append(floor("BeltExit", -half, half, 120, 128, "#e4d6ff"))
    o.append(checkpoint("Checkpoint2", 124, width - 1))
    # Section 3: turning discs over the water.
    disc_z = [135.5, 149.5, 163.5, 177.5]
    for k, z in enumerate(disc_z):
        turn = 18 if k % 2 == 0 else -18
        o.append(obj("TurningDisc%d" % k, [0, -0.5, z], scale=[16, 0.5, 16],
                     comps=look("Cylinder", C_DISC) + [
            {"type": "MeshCollider", "sharedMesh": "Cylinder", "convex": True},
            {"type": "Rigidbody", "isKinematic": True, "useGravity": False},
            {"type": "NetRotate", "RotOffset": [0, turn, 0], "Speed": 1}]))
        o.append(box("DiscStripe%d" % k, [0, 0.02, z], [14, 0.04, 0.8], "#ff8f3c", collider=False))
    o.append(floor("DiscExit", -half, half, 184, 200, "#e4d6ff"))
    o.append(checkpoint("Checkpoint3", 190, width - 1))
    # Section 4: a long double log before the line, and a dive onto it.
    o.append(floor("FinalStretch", -half, half, 200, 236, "#d4c2ff"))
    o.append(wall("FinalSideLeft", -half - 0.5, 200, 236))
    o.append(wall("FinalSideRight", half + 0.5, 200, 236))
    o.append(box("LogPost3", [0, 1, 214], [1.2, 2, 1.2], "#6b3e26"))
    o.append(spinning_log("Spinner3", (0, 214), 22, 3.0))
    o.append(marker("DiveToLine", [0, 1, 238], [26, 2, 2], "Dive"))
    o.append(obj("Goal", [0, 0, 242], template="Levels/Pieces/Goal"))
    o.append(obj("Crown", [0, 10.5, 242], template="Levels/Pieces/CrownProp"))
    o.append(pit(-26))
    o.append(navigation())
    return scene(o)


# ----------------------------------------------------------------------------
# FakeFloors: the 12 x 12 field of fake tiles over the water.

# The home straight runs on to here; a round lasts a little over a minute.
STRAIGHT_END = 180


def fake_floors():
    o = race_common([0.8, 0.7, 1.0], 5)
    o += [
        floor("Runway", -30, 30, 10, 30, C_START),
        wall("RunwaySideLeft", -30.5, 10, 30),
        wall("RunwaySideRight", 30.5, 10, 30),
        checkpoint("Checkpoint0", 27, 59),
    ]
    # The field lays out its own tiles at start; the master brings the real path.
    o.append(obj("FakeFloorsManager", oid="fakefloors", template=T_FAKE_FLOOR_FIELD))
    o[2]["components"][0]["fakeFloorManager"] = "#fakefloors"
    # Markers around the field: posts at its corners.
    for i, (x, z) in enumerate([(-30.5, 30), (30.5, 30), (-30.5, 90), (30.5, 90)]):
        o.append(box("FieldPost%d" % i, [x, 1.5, z], [1, 3, 1], "#ff4fa3"))
    o += [
        floor("FieldExit", -30, 30, 90, 104, C_TRACK),
        checkpoint("Checkpoint1", 94, 59),
        # A home straight 30 wide with three hurdles, so the round does not end
        # the moment the first pods are over the field.
        cross_wall("StraightMouthLeft", 104.5, -30, -15),
        cross_wall("StraightMouthRight", 104.5, 15, 30),
        wall("RunwayExitLeft", -30.5, 90, 105),
        wall("RunwayExitRight", 30.5, 90, 105),
        floor("Straight", -15, 15, 104, STRAIGHT_END, C_TRACK),
        wall("StraightSideLeft", -15.5, 105, STRAIGHT_END),
        wall("StraightSideRight", 15.5, 105, STRAIGHT_END),
        checkpoint("Checkpoint2", 136, 29),
    ]
    for k, z in enumerate([120, 146, 158]):
        o.append(box("Hurdle%d" % k, [0, 0.3, z], [30, 0.6, 0.6], C_HURDLE, layer=OBSTACLE_LAYER))
        o.append(marker("HurdleAhead%d" % k, [0, 0.8, z - 1.6], [30, 1.6, 2.2], "Obstacle"))
    o += [
        obj("FinishNeck", [0, -0.5, STRAIGHT_END + 4], scale=[30, 1, 8], template="Levels/Pieces/Floor"),
        obj("Goal", [0, 0, STRAIGHT_END + 14], template="Levels/Pieces/Goal"),
        pit(-26),
        navigation(),
    ]
    return scene(o)


# ----------------------------------------------------------------------------
# BouncingBalls: cannons firing balls across and down the course.

def cannon(name, pos, velocity, interval, init):
    return obj(name, pos, template=T_CANNON, comps=[
        {"type": "Cannon", "_velocity": velocity, "interval": interval, "initInterval": init}])


def bouncing_balls():
    o = race_common([0.98, 0.86, 0.55], 6, start="StartPlatformTrench")
    width = 24
    half = width / 2
    o += funnel(10, 14, width)
    o.append(floor("Track", -half, half, 14, 236, "#ffe0b8"))
    # Low walls: balls hop over them and leave the course.
    o.append(wall("SideLeft", -half - 0.5, 14, 236, height=0.8))
    o.append(wall("SideRight", half + 0.5, 14, 236, height=0.8))
    # Hurdles near the start that the bots jump.
    for k, z in enumerate([20, 27]):
        o.append(box("Hurdle%d" % k, [0, 0.3, z], [width, 0.6, 0.6], C_HURDLE, layer=OBSTACLE_LAYER))
        o.append(marker("HurdleAhead%d" % k, [0, 0.8, z - 1.6], [width, 1.6, 2.2], "Obstacle"))
    # Cannon towers on both sides fire across; the last battery fires down the course.
    k = 0
    for i, z in enumerate([50, 80, 110, 140, 170, 200]):
        side = -1 if i % 2 == 0 else 1
        x = side * (half + 3)
        o.append(box("Tower%d" % i, [x, 1.5, z], [3, 3, 3], "#565b7a"))
        o.append(cannon("Cannon%d" % k, [x, 4, z], [-side * 7.0, 4.0, 3.0], 2.0, 0.5 + 0.3 * i))
        k += 1
    o.append(box("Battery", [0, 3, 246], [30, 6, 3], "#565b7a"))
    for j, x in enumerate([-9, -3, 3, 9]):
        o.append(cannon("Cannon%d" % k, [x, 7, 246], [x * -0.2, 3.0, -9.0], 2.5, 0.5 + 0.6 * j))
        k += 1
    for j, z in enumerate([60, 120, 180]):
        o.append(checkpoint("Checkpoint%d" % j, z, width - 1))
    o.append(obj("Goal", [0, 0, 236], template="Levels/Pieces/Goal"))
    o.append(pit(-26))
    o.append(navigation())
    return scene(o)


# ----------------------------------------------------------------------------
# JumpChamp: a round platform of falling arcs, two bars sweeping it.

# Start places: (radius, count, first angle in degrees from +z) per ring.
JUMP_START_RINGS = [(14, 12, 15), (7.5, 12, 0)]
LOW_BAR_YAW = 7.5


def jump_champ():
    o = [camera([0, 24, -34], [0.5, 0.62, 0.98], (32, 0, 0)), sun()]
    # The hub and its disc.
    o.append(obj("CentreDisc", [0, -0.5, 0], scale=[10, 0.5, 10], comps=look("Cylinder", "#ffd23c") + [
        {"type": "MeshCollider", "sharedMesh": "Cylinder", "convex": True}]))
    o.append(obj("Hub", [0, 1.6, 0], scale=[2.2, 1.6, 2.2], comps=look("Cylinder", "#3b3f58") + [
        {"type": "MeshCollider", "sharedMesh": "Cylinder", "convex": True}]))
    # Arcs: an inner ring (5..10) and an outer ring (10..20), four each.
    arcs = []
    colors = ["#ff6f91", "#ffc75f", "#845ec2", "#00c9a7"]
    for ring, (radius, scale, offset) in enumerate([(7.5, 10, 45), (15, 20, 0)]):
        for i in range(4):
            yaw = offset + 90 * i
            a = math.radians(yaw)
            aid = "arc%d_%d" % (ring, i)
            piece = obj("Arc", [0, -0.5, -radius], scale=[scale, 1, scale], oid=aid,
                        comps=look("Arc", colors[(i + ring) % 4]) + [{"type": "MeshCollider", "sharedMesh": "Arc"}])
            o.append(obj("ArcBody%d_%d" % (ring, i), [radius * math.sin(a), 0, radius * math.cos(a)], rot=[0, yaw, 0],
                         comps=[{"type": "Rigidbody", "isKinematic": True, "useGravity": False},
                                {"type": "NetworkView"}, {"type": "NetworkTransform"}],
                         children=[piece]))
            arcs.append("#" + aid)
    # The first arc drops 65 s in, then one every 10 s: the last goes at 135 s.
    o.append(obj("ArcsFaller", oid="arcsfaller", comps=[{"type": "ArcsFaller", "arcs": arcs, "initInterval": 65,
                                                         "interval": 10}]))
    # The two bars: a low one to jump, a high one not to jump into.
    # The low bar starts turned a little off the start places' spokes, so no
    # pod stands on it before it moves.
    low = obj("LowBar", [0, 0.45, 0], rot=[0, LOW_BAR_YAW, 0], layer=OBSTACLE_LAYER, oid="lowbar", comps=[
        {"type": "Rigidbody", "isKinematic": True, "useGravity": False},
        {"type": "AngularVelocityAnimator", "enabled": False, "angularVelocity": [0, 0.9, 0], "rb": "#lowbar"},
    ], children=[
        box("LowBarBeam", [0, 0, 0], [40, 0.6, 0.6], C_LOG, tag="SpinningLog", layer=OBSTACLE_LAYER,
            extra=[{"type": "KEntity"}]),
        marker("LowBarAhead", [0, 0.4, 0], [40, 1.6, 3.2], "Obstacle"),
    ])
    high = obj("HighBar", [0, 2.5, 0], rot=[0, 90, 0], layer=OBSTACLE_LAYER, oid="highbar", comps=[
        {"type": "Rigidbody", "isKinematic": True, "useGravity": False},
        {"type": "AngularVelocityAnimator", "enabled": False, "angularVelocity": [0, -0.6, 0], "rb": "#highbar"},
    ], children=[
        box("HighBarBeam", [0, 0, 0], [40, 0.7, 0.7], "#c04cff", tag="SpinningLog", layer=OBSTACLE_LAYER,
            extra=[{"type": "KEntity"}]),
    ])
    o += [low, high]
    # Start places: twelve on the outer ring, twelve on the inner.
    safe = []
    for ring, (radius, n, offset) in enumerate(JUMP_START_RINGS):
        for i in range(n):
            a = math.radians(offset + 360.0 * i / n)
            # Clear of the low bar: a pod's capsule (0.5) and the beam's half width (0.3).
            assert radius * abs(math.cos(a - math.radians(LOW_BAR_YAW))) > 0.9, (ring, i)
            sid = "safe%d_%d" % (ring, i)
            yaw = math.degrees(math.atan2(-math.sin(a), -math.cos(a)))
            o.append(obj("SafePos%d_%d" % (ring, i), [radius * math.sin(a), 0, radius * math.cos(a)],
                         rot=[0, yaw, 0], oid=sid))
            safe.append("#" + sid)
    o.insert(2, game_manager(2, {"UseRandomOffset": False, "RandomOffset": 0, "safePos": safe,
                                  "spinners": ["#lowbar", "#highbar"], "arcsFallers": "#arcsfaller"}))
    o.append(pit(-9, 300, 300, 0))
    o.append(navigation())
    return scene(o)


# ----------------------------------------------------------------------------
# HexTiles: fourteen layers of hexagonal tiles 20 apart.

HEX_LAYERS = 14
HEX_RADIUS = 1.5           # corner radius of a tile (3 across the corners)
HEX_ROWS = 21
HEX_COLS = 17
HEX_FIELD_RADIUS = 22
# The layers' palette; entry 3 is the warning look, so no layer wears it.
HEX_COLOURS = ["#7fd1b9", "#ffd36b", "#8fa8ff", "#ff4f4f", "#c78bff", "#ffa35c", "#5cd0ff"]
HEX_COLOR_NO = [0, 1, 2, 4, 5, 6, 0, 1, 2, 4, 5, 6, 0, 1]


def hex_layout():
    """(row, col, x, z) of the tiles of one layer, by the layer rule, cut to a disc."""
    space_x = math.sqrt(3) * HEX_RADIUS
    space_z = 1.5 * HEX_RADIUS
    between = space_x / 2
    tiles = []
    for r in range(HEX_ROWS):
        for c in range(HEX_COLS):
            s = between if r % 2 == 0 else 0
            x = s + space_x * (c - HEX_COLS // 2)
            z = space_z * (r - HEX_ROWS // 2)
            if math.hypot(x - between / 2, z) <= HEX_FIELD_RADIUS:
                tiles.append((r, c, x, z))
    return tiles, space_x, space_z, between


def hex_tile(oid, name, pos, color):
    """A tile object; its first child is the part pods stand on (as the HexTile
    template, turned so that its flat sides face the row neighbours)."""
    size = 2 * HEX_RADIUS * 0.94  # a thin seam between tiles, so each reads as one
    part = obj("Top", rot=[0, 30, 0], scale=[size, 1, size], tag="HexTile",
               comps=look("HexPrism", color) + [
                   {"type": "BoxCollider", "isTrigger": False, "size": [0.85, 1, 0.85]},
                   {"type": "NavMeshObstacle", "enabled": False, "size": [0.85, 1, 0.85]}])
    return obj(name, pos, oid=oid, children=[part])


def hex_tiles():
    tiles, space_x, space_z, between = hex_layout()
    top = HEX_LAYERS - 1
    o = [camera([0, 20 * top + 22, -34], [0.98, 0.8, 0.62], (30, 0, 0)), sun()]
    spawners = []
    for layer in range(HEX_LAYERS):
        y = 20 * layer
        children = []
        for (r, c, x, z) in tiles:
            children.append(hex_tile("hex%d_%d_%d" % (layer, r, c), "Hex%d_%d" % (r, c), [x, 0.5, z],
                                     HEX_COLOURS[HEX_COLOR_NO[layer]]))
        sid = "hexlayer%d" % layer
        comp = {"type": "HexagonSpawner", "totalRow": HEX_ROWS, "totalCol": HEX_COLS, "spaceX": round(space_x, 4),
                "spaceZ": space_z, "spaceBetween": round(between, 4), "colorNo": HEX_COLOR_NO[layer],
                "color": HEX_COLOURS}
        o.append(obj("HexLayer%d" % layer, [0, y, 0], oid=sid, comps=[comp], children=children,
                     template=T_HEX_FLOOR))
        spawners.append("#" + sid)
    # Start tiles on the top layer: 24 spread over the field, none touching.
    by_rc = {(r, c): (x, z) for (r, c, x, z) in tiles}
    picks = []
    for (r, c, x, z) in sorted(tiles, key=lambda t: (round(math.hypot(t[2], t[3]), 3), t[0], t[1])):
        if math.hypot(x, z) < 3:
            continue
        if all(math.hypot(x - px, z - pz) > 1.9 * space_x for (px, pz) in picks):
            picks.append((x, z))
        if len(picks) == 24:
            break
    pick_set = set(picks)
    safe = ["#hex%d_%d_%d" % (top, r, c) for (r, c), xz in sorted(by_rc.items()) if xz in pick_set]
    o.insert(2, game_manager(4, {"UseRandomOffset": False, "RandomOffset": 0, "safePos": safe,
                                  "hexagonSpawner": spawners}))
    o.append(pit(-9, 300, 300, 0))
    o.append(navigation(0.45))
    return scene(o)


LEVELS = {
    "FakeDoors": fake_doors,
    "SlidingDoors": sliding_doors,
    "CrownRace": crown_race,
    "FakeFloors": fake_floors,
    "BouncingBalls": bouncing_balls,
    "JumpChamp": jump_champ,
    "HexTiles": hex_tiles,
}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=1)
        f.write("\n")


def main():
    global ASSETS
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--assets", default=ASSETS)
    args = ap.parse_args()
    ASSETS = args.assets
    for name, data in pieces().items():
        write(os.path.join(ASSETS, "resources", "Levels", "Pieces", name + ".json"), data)
    for name, make in LEVELS.items():
        write(os.path.join(ASSETS, "scenes", name + ".json"), make())
    missing = [t for t in [T_FAKE_FLOOR_FIELD, T_HEX_FLOOR, T_CANNON, T_CROWN, T_GAME_MANAGER]
               if not exists(t)]
    for t in missing:
        print("not yet there (left out): " + t)


if __name__ == "__main__":
    main()
