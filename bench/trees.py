"""The trees that are measured. Each function fills OUT/v1, and those with a next version OUT/v2 too."""
import random
import subprocess
import sys
from pathlib import Path

import game_tree

GIB = 1 << 30


def game(out: Path, seed=1, scale=1):
    # A process of its own: the peak memory of this one is the floor of every figure taken of its children.
    subprocess.run([sys.executable, game_tree.__file__, out, str(seed), str(scale)], check=True,
                   stdout=subprocess.DEVNULL)


def large_game(out: Path):
    """The files of the game, each four times the size."""
    game(out, scale=4)


def small_files(out: Path, count):
    """Of 1 to 8 KiB, a hundred to a folder."""
    rng = random.Random(count)
    for i in range(count):
        path = out / "v1" / f"d{i // 100:04}" / f"f{i:06}.bin"
        if i % 100 == 0:
            path.parent.mkdir(parents=True)
        path.write_bytes(game_tree.content(rng, rng.randint(1024, 8192)))


def zeros(out: Path, gib):
    (out / "v1").mkdir(parents=True)
    with open(out / "v1" / "zeros.bin", "wb") as file:
        file.truncate(gib * GIB)
