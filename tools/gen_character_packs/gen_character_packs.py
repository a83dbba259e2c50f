#!/usr/bin/env python3
"""The character catalogue (assets/resources/CharacterPacks.json) is now written
by tools/gen_looks/gen_looks.py together with the models and icons it lists;
this entry point runs that generator.
Usage: gen_character_packs.py [ASSETS_DIR]
"""
import runpy
import sys
from pathlib import Path

if __name__ == "__main__":
    script = Path(__file__).resolve().parents[1] / "gen_looks" / "gen_looks.py"
    sys.argv = [str(script)] + sys.argv[1:]
    runpy.run_path(str(script), run_name="__main__")
