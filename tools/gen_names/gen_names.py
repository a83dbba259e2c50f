#!/usr/bin/env python3
"""Writes the bot and online name tables (assets/names/BotsNames.json, OnlineNames.json).

Standard library only, deterministic: the same run gives the same bytes. The bots'
"firstnames" look like names other players pick online: plain words, gamer tags
with digits, names in other alphabets, punctuation faces, some with "_" (the game
shows those as spaces). Everything here is made up from our own word pieces.

    python3 tools/gen_names/gen_names.py [--out assets/names]
"""
import argparse
import json
import os

BOT_FIRSTNAMES = 5572      # entries, repeats included
BOT_DISTINCT = 5514        # different entries
BOT_UNDERSCORED = 330      # entries that contain "_"
MAX_LEN = 55

NUMBERS = ["69", "123", "888", "23", "6", "7", "9", "111", "88", "007", "143", "222",
           "81", "2000", "3000", "777", "333"]

TITLES = ["Guy", "Gal", "Maul", "theGreat", "theBold", "theBrave", "theWise", "theKind",
          "theFair", "theLion", "theRed", "theBlack", "theWhite", "theYoung", "theOld",
          "theTall", "theShort", "theQuick", "theSlow", "theLucky", "theMighty", "theProud",
          "theLoud", "theQuiet", "theWild", "theCalm", "theHungry", "theSleepy", "theClumsy",
          "theFearless", "theCunning", "theGentle", "theMad", "theDreamer", "theBuilder",
          "theWanderer", "theUnready", "theFirst", "theSecond", "theThird", "theLast",
          "Valois", "Tudor", "Bourbon", "Savoy", "Habsburg"]

ONLINE_FIRSTNAMES = [
    # rulers' given names
    "Alexander", "August", "Henry", "Wenceslaus", "Charles", "Louis", "Philip", "Frederick",
    "William", "Richard", "Edward", "George", "Otto", "Rudolf", "Leopold", "Ferdinand",
    "Maximilian", "Sigismund", "Casimir", "Boleslaw", "Ivan", "Peter", "Catherine", "Elizabeth",
    "Victoria", "Mary", "Anne", "Isabella", "Eleanor", "Matilda", "Margaret", "Christina",
    "Gustav", "Harald", "Olaf", "Canute", "Magnus", "Eric", "Alfred", "Arthur", "Stephen",
    "John", "James", "Robert", "David", "Malcolm", "Duncan", "Constantine", "Justinian",
    "Basil", "Theodora", "Cyrus", "Darius", "Ramses", "Cleopatra", "Augustus", "Hadrian",
    "Trajan", "Marcus", "Lothair", "Pepin", "Clovis", "Dagobert", "Baldwin", "Godfrey",
    "Ludwig", "Albert", "Ottokar", "Vladislav",
    "Mike",
    # adjectives and weapon words
    "Flaming", "Golden", "Cutie", "Silver", "Iron", "Brave", "Swift", "Shadow", "Stormy",
    "Frosty", "Sunny", "Lucky", "Mighty", "Fuzzy", "Sneaky", "Bouncy",
    "Katana", "Lance", "Sword", "Axe", "Spear", "Dagger", "Hammer", "Bow", "Shield", "Mace",
    "Sabre", "Trident",
]
assert len(ONLINE_FIRSTNAMES) == 98, len(ONLINE_FIRSTNAMES)
assert len(TITLES) == 46, len(TITLES)
assert len(NUMBERS) == 17


class Lcg:
    """A small 64-bit LCG so the output does not depend on the Python version."""

    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.s = (self.s * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return self.s >> 33

    def below(self, n):
        return self.next() % n

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def chance(self, percent):
        return self.below(100) < percent


SYLLABLES = ["ka", "ri", "or", "zo", "mi", "lu", "ta", "ne", "ko", "ba", "xi", "vo", "ra",
             "po", "ze", "qu", "ly", "dra", "gon", "fi", "sha", "tor", "mo", "pi", "ul",
             "ek", "an", "is", "ya", "ru", "be", "no", "ga", "di", "el", "ox", "fu", "jin",
             "wa", "ho", "su", "te", "vi", "ck", "ny", "sk", "zz", "bo", "mu", "le"]
WORDS = ["doggy", "meow", "kitty", "pepper", "noodle", "potato", "tomato", "banana", "mango",
         "cookie", "muffin", "waffle", "pickle", "bean", "toast", "bagel", "donut", "taco",
         "pizza", "sushi", "ninja", "pirate", "robot", "wizard", "knight", "ghost", "zombie",
         "alien", "dragon", "tiger", "panda", "koala", "otter", "llama", "duck", "frog",
         "shark", "wolf", "fox", "bear", "bunny", "hamster", "penguin", "turtle", "monkey",
         "storm", "thunder", "shadow", "blaze", "frost", "pixel", "glitch", "turbo", "rocket",
         "comet", "star", "moon", "sun", "cloud", "rain", "snow", "sky", "ocean", "river",
         "stone", "iron", "gold", "silver", "ruby", "jade", "onyx", "neon", "laser", "nova",
         "boss", "king", "queen", "prince", "lord", "chief", "hero", "legend", "champ", "pro",
         "noob", "gamer", "player", "sniper", "tank", "healer", "rogue", "mage", "bard",
         "happy", "sad", "angry", "sleepy", "lazy", "crazy", "silly", "funny", "lucky",
         "tiny", "big", "little", "mega", "super", "ultra", "hyper", "mini", "dark", "light",
         "red", "blue", "green", "pink", "purple", "black", "white", "orange", "yellow",
         "bob", "max", "sam", "leo", "mia", "zoe", "ben", "tom", "ann", "eva", "kim", "joe",
         "yo", "hey", "lol", "omg", "wow", "yay", "oops", "hmm", "meh", "bruh", "xd",
         "tumble", "wobble", "bounce", "jelly", "bubble", "sprout", "pebble", "sparkle"]
CAPS = ["GO", "OK", "YES", "NO", "WIN", "GG", "AFK", "MVP", "BRB", "LOL", "OMG", "TOP", "ACE",
        "PRO", "BOT", "MAX", "ZAP", "POW", "BAM", "HI"]
KEYBOARD = ["zxczxc", "qweqwe", "asdasd", "qwerty", "asdf", "zxcv", "ytrewq", "fghfgh",
            "jkljkl", "uiouio", "qazwsx", "wasd", "hjkl", "poiuy", "mnbvc", "lkjhg"]
# Pieces in other alphabets (Cyrillic, Greek, Japanese kana, Korean, Arabic, Hebrew, Thai).
FOREIGN = ["котик", "мишка", "заяц", "лиса", "волк", "игрок", "пушок", "солнце", "звезда", "луна",
           "αλφα", "βήτα", "γάτα", "λύκος", "ήλιος", "φίλος",
           "ねこ", "いぬ", "さくら", "ほし", "つき", "ゆき", "たまご", "カタナ", "ニンジャ", "ロボ",
           "고양이", "별", "달", "하늘", "친구", "토끼",
           "قمر", "نجم", "صقر", "أسد",
           "שלום", "כוכב", "ירח",
           "แมว", "ดาว", "ฟ้า"]
FACES = ["O_O", "o_O", "^_^", "-_-", "T_T", ">_<", "x_x", "=_=", "u_u", "._.", ";_;", "*_*",
         ":)", ":(", ":D", ":P", ";)", "xD", "XD", "<3", ":3", "=)", ":O", "8)", "B)", ":|",
         "^^", "^.^", "o.o", "O.o", ">.<", "-.-", "(:", "):", "c:", ":v", "uwu", "owo",
         "(^_^)", "(>_<)", "(o_o)", "(-_-)", "(T_T)", "<(^_^)>", "\\o/", "d(^_^)b", "(*_*)",
         "~_~", "@_@", "$_$", "#_#", "+_+", "¬_¬", "ಠ_ಠ", "•_•", "(•_•)", "ʘ_ʘ", "◕_◕",
         "★", "☆", "♥", "♪", "☺", "✌", "☼", "☂", "♦", "♣", "?", "!", "...", "???", "!!!",
         "*", "~", "-", "+", "=", "#", "$", "%", "&", "@"]
DECOR_L = ["xX", "x", "X", "~", "-", "*", "i", "o", "oO", "Mr", "Ms", "Dr", "Sir", "The",
           "Its", "Im", "Lil", "Big", "Real", "Not"]
DECOR_R = ["Xx", "x", "X", "~", "-", "*", "z", "zz", "HD", "YT", "TV", "GG", "OP",
           "Pro", "Lol", "Jr", "II", "III", "XD", "xd", "Official"]
DIGITS = ["1", "2", "3", "7", "9", "11", "12", "13", "21", "22", "23", "42", "64", "69", "77",
          "88", "99", "101", "123", "228", "321", "404", "420", "666", "777", "999", "1337",
          "2008", "2010", "2012", "2015", "2016", "2019", "2020", "2021", "2022", "9000",
          "00", "007", "01", "02", "05"]


def cap(w, rng):
    m = rng.below(5)
    if m == 0:
        return w.upper()
    if m in (1, 2):
        return w[:1].upper() + w[1:]
    return w


def made_word(rng):
    return "".join(rng.pick(SYLLABLES) for _ in range(1 + rng.below(3)))


def word(rng):
    k = rng.below(10)
    if k < 6:
        return rng.pick(WORDS)
    if k < 9:
        return made_word(rng)
    return rng.pick(KEYBOARD)


def plain_name(rng):
    """One name without "_"."""
    k = rng.below(100)
    if k < 24:
        return cap(word(rng), rng)
    if k < 44:  # gamer tag with digits
        return cap(word(rng), rng) + rng.pick(DIGITS)
    if k < 56:  # two words run together
        return cap(word(rng), rng) + cap(word(rng), rng)
    if k < 63:
        return rng.pick(DECOR_L) + cap(word(rng), rng) + rng.pick(DECOR_R)
    if k < 68:
        return rng.pick(CAPS) + (rng.pick(DIGITS) if rng.chance(50) else "")
    if k < 74:  # other alphabets
        f = rng.pick(FOREIGN)
        return f + (rng.pick(DIGITS) if rng.chance(40) else "")
    if k < 78:
        return rng.pick(FACES).replace("_", "")
    if k < 83:  # a letter or two
        return rng.pick("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") * (1 + rng.below(3))
    if k < 88:  # leet
        w = word(rng)
        return w.translate(str.maketrans("aeiost", "4310$7")) + (rng.pick(DIGITS) if rng.chance(50) else "")
    if k < 92:  # digits only
        return rng.pick(DIGITS) + (rng.pick(DIGITS) if rng.chance(50) else "")
    if k < 96:  # with a dot or dash
        return cap(word(rng), rng) + rng.pick([".", "-", "'", "!", "?"]) + cap(word(rng), rng)
    # long chatty names
    parts = [cap(word(rng), rng) for _ in range(3 + rng.below(5))]
    return "".join(parts)


def underscored_name(rng):
    """One name with at least one "_"."""
    k = rng.below(10)
    if k < 2:
        return rng.pick([f for f in FACES if "_" in f])
    if k < 6:
        return cap(word(rng), rng) + "_" + cap(word(rng), rng)
    if k < 8:
        return cap(word(rng), rng) + "_" + rng.pick(DIGITS)
    if k < 9:
        return "_" + cap(word(rng), rng) + "_"
    return "_".join(cap(word(rng), rng) for _ in range(3 + rng.below(4)))


def fit(name):
    return 1 <= len(name) <= MAX_LEN


def bot_firstnames():
    rng = Lcg(0x7455B0B5)
    names, seen = [], set()

    def add(n):
        if fit(n) and n not in seen:
            seen.add(n)
            names.append(n)
            return True
        return False

    # A few fixed ones we like.
    fixed = ["krior", "GO", "doggy", "meow", "zxczxc", "O_O", "x", "Q",
             "The_Longest_Name_Anyone_Has_Ever_Typed_Into_This_Box_Ok"]
    assert len(fixed[-1]) == MAX_LEN
    for n in fixed:
        add(n)
    n_under = sum("_" in n for n in names)
    # Distinct names: the underscored share spread through the list.
    while len(names) < BOT_DISTINCT:
        left = BOT_DISTINCT - len(names)
        if n_under < BOT_UNDERSCORED and rng.below(left) < BOT_UNDERSCORED - n_under:
            if add(underscored_name(rng)):
                n_under += 1
        else:
            n = plain_name(rng)
            if "_" not in n:
                add(n)
    # Some players pick the same name: repeat a few plain ones.
    plain = [n for n in names if "_" not in n]
    for _ in range(BOT_FIRSTNAMES - BOT_DISTINCT):
        names.insert(rng.below(len(names) + 1), rng.pick(plain))
    return names


def table(firstnames, rules):
    return {"syllableSets": {"firstnames": firstnames, "numbers": NUMBERS, "titles": TITLES},
            "rules": rules}


def write(path, data):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        json.dump(data, f, ensure_ascii=False, indent=1)
        f.write("\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "assets", "names"))
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    bots = bot_firstnames()
    assert len(bots) == BOT_FIRSTNAMES and len(set(bots)) == BOT_DISTINCT
    assert sum("_" in n for n in bots) == BOT_UNDERSCORED
    assert all(fit(n) for n in bots)
    write(os.path.join(a.out, "BotsNames.json"), table(bots, ["%100firstnames"]))
    write(os.path.join(a.out, "OnlineNames.json"),
          table(ONLINE_FIRSTNAMES, ["%100firstnames%100numbers", "%100firstnames%50numbers%100titles",
                                    "%100firstnames%100titles"]))


if __name__ == "__main__":
    main()
