#!/usr/bin/env python3
"""Writes the audio manager's template and its music database from the clip list.

The clip list (assets/audio/clips.json) names every clip by channel and index:
  {"sfx": [...], "bgm": [...], "voice": [...], "ambient": [...]}
Run after changing the clip list:  tools/gen_audio_manager/gen_audio_manager.py
"""
import json
import pathlib

root = pathlib.Path(__file__).resolve().parents[2]
clips = json.loads((root / "assets/audio/clips.json").read_text())

def names(channel):
    return [n if n else None for n in clips.get(channel, [])]

manager = {"object": {
    "name": "_AudioManager",
    "components": [{
        "type": "AudioManager",
        "bgmAudioSource": "#bgm", "sfxAudioSource": "#sfx",
        "voiceAudioSource": "#voice", "ambientAudioSource": "#ambient",
        "bgmAudioDatabase": "Audio/BgmDatabase",
        "sfxAudioClip": names("sfx"),
        "voiceAudioClip": names("voice"),
        "ambientAudioClip": names("ambient"),
    }],
    "children": [
        {"name": "BGM", "id": "bgm", "components": [{"type": "AudioSource", "loop": True, "volume": 1}]},
        {"name": "SFX", "id": "sfx", "components": [{"type": "AudioSource"}]},
        {"name": "Voice", "id": "voice", "components": [{"type": "AudioSource"}]},
        {"name": "Ambient", "id": "ambient", "components": [{"type": "AudioSource", "loop": True}]},
    ],
}}
database = {"asset": "AudioClipDatabase", "fields": {"audioClips": names("bgm")}}

out = root / "assets/resources"
(out / "Managers").mkdir(parents=True, exist_ok=True)
(out / "Audio").mkdir(parents=True, exist_ok=True)
(out / "Managers/_AudioManager.json").write_text(json.dumps(manager, indent=1) + "\n")
(out / "Audio/BgmDatabase.json").write_text(json.dumps(database, indent=1) + "\n")
print("wrote", out / "Managers/_AudioManager.json", "and", out / "Audio/BgmDatabase.json")
