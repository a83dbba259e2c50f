#!/usr/bin/env python3
"""Writes the placeholder character catalogue (assets/resources/CharacterPacks.json).

263 regular skins (0-262) and 30 epic skins (263-292). Models and icons are
left empty until the real looks exist; names and prices are placeholders.
Usage: gen_character_packs.py [OUTPUT]
"""
import json
import sys
from pathlib import Path

REGULAR = 263
EPIC = 30
STARTERS = {0, 1, 2, 18, 19, 20}
REGULAR_COST = 500  # coins
EPIC_COST = 50      # crowns


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "assets/resources/CharacterPacks.json"
    count = REGULAR + EPIC
    names = [f"Pod {i}" for i in range(REGULAR)] + [f"Epic Pod {k}" for k in range(EPIC)]
    cost = [0 if i in STARTERS else REGULAR_COST for i in range(REGULAR)] + [EPIC_COST] * EPIC
    fields = {
        "packName": "All Characters",
        "characterModels": [None] * count,
        "characterSprites": [None] * count,
        "characterNames": names,
        "cost": cost,
    }
    lines = ['{"asset": "CharacterPacks", "fields": {']
    items = [f'  {json.dumps(k)}: {json.dumps(v)}' for k, v in fields.items()]
    lines.append(",\n".join(items))
    lines.append("}}")
    out.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
