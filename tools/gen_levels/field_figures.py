#!/usr/bin/env python3
"""Plays offline matches under the autopilot and sums up each level's rounds.

For tuning a level's layout: whether the field spreads out (first, median and
last finish or fall), whether obstacles bite (hits, falls, ragdolls, dives),
and how long a round runs. Seed s plays the levels s, s+1 and s+2 of the
rotation below, so over seven seeds every level opens a match once.

    python3 tools/gen_levels/field_figures.py [--seeds 20] [--game build/bin/tumblepods]
"""
import argparse
import concurrent.futures
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROTATION = ["FakeDoors", "SlidingDoors", "CrownRace", "FakeFloors", "BouncingBalls", "JumpChamp", "HexTiles"]

ROUND = re.compile(r"^Round (\d+) (\w+): ([\d.]+) s( \(your round\))?;")
FIGURES = re.compile(r"^Round (\d+) (\w+) figures: hits (\d+), falls (\d+), ragdolls (\d+), dives (\d+); "
                     r"(?:nobody \w+( \w+)?|(\d+) [\w ]+ at ([\d.]+) / ([\d.]+) / ([\d.]+) s)")


def play(game, seed, levels, assets):
    with tempfile.TemporaryDirectory(prefix="tp-figures-") as data:
        cmd = [game, "--headless", "--offline", "--autopilot", "--seed", str(seed), "--levels", ",".join(levels),
               "--data-dir", data]
        if assets:
            cmd += ["--assets-dir", assets]
        env = dict(os.environ, TP_QUIET_LOG="1", SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy",
                   ALSOFT_DRIVERS="null")
        out = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=900).stdout
    rounds = []
    current = None
    for line in out.splitlines():
        m = ROUND.match(line)
        if m:
            current = {"round": int(m.group(1)), "level": m.group(2), "seconds": float(m.group(3)),
                       "whole": not m.group(4), "seed": seed}
            continue
        m = FIGURES.match(line)
        if m and current:
            current.update(hits=int(m.group(3)), falls=int(m.group(4)), ragdolls=int(m.group(5)),
                           dives=int(m.group(6)))
            if m.group(8):
                current.update(ended=int(m.group(8)), first=float(m.group(9)), median=float(m.group(10)),
                               last=float(m.group(11)))
            rounds.append(current)
            current = None
    return rounds, out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seeds", type=int, default=20)
    ap.add_argument("--first-seed", type=int, default=1)
    ap.add_argument("--game", default="build/bin/tumblepods")
    ap.add_argument("--assets-dir", default="")
    ap.add_argument("--rounds", action="store_true", help="print every round too")
    ap.add_argument("--jobs", type=int, default=1, help="matches played at the same time")
    args = ap.parse_args()
    per_level = {}  # (level, round) -> rounds

    def levels_of(seed):
        k = seed % len(ROTATION)
        return [ROTATION[(k + i) % len(ROTATION)] for i in range(3)]
    seeds = list(range(args.first_seed, args.first_seed + args.seeds))
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        played = list(pool.map(lambda s: play(args.game, s, levels_of(s), args.assets_dir), seeds))
    for seed, (rounds, out) in zip(seeds, played):
        if not rounds:
            sys.stderr.write("seed %d played no round:\n%s\n" % (seed, out[-2000:]))
        for r in rounds:
            per_level.setdefault((r["level"], r["round"]), []).append(r)
            if args.rounds:
                print("seed %d round %d %s: %s" % (seed, r["round"], r["level"],
                                                   {k: v for k, v in r.items() if k not in ("seed", "level", "round")}))
    # Rounds 1, 2 and 3 start with 24, 18 and 9 pods; "whole" rounds were
    # watched to their end (the others only until the local pod fell out).
    print("| level | round | rounds (whole) | hits | falls | ragdolls | dives | first / median / last (s, mean) | "
          "round length (s, min-mean-max) |")
    print("|---|---|---|---|---|---|---|---|---|")
    for level, rnd in [(level, rnd) for level in ROTATION for rnd in (1, 2, 3)]:
        rs = per_level.get((level, rnd), [])
        if not rs:
            continue

        def mean(key, src=rs):
            vals = [r[key] for r in src if key in r]
            return statistics.mean(vals) if vals else float("nan")
        whole = [r for r in rs if r["whole"]]
        lengths = [r["seconds"] for r in whole] or [r["seconds"] for r in rs]
        print("| %s | %d | %d (%d) | %.1f | %.1f | %.1f | %.1f | %.1f / %.1f / %.1f | %.0f-%.0f-%.0f |" % (
            level, rnd, len(rs), len(whole), mean("hits"), mean("falls"), mean("ragdolls"), mean("dives"),
            mean("first"), mean("median"), mean("last"), min(lengths), statistics.mean(lengths), max(lengths)))


if __name__ == "__main__":
    main()
