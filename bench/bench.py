"""Drives qel-host against nginx on the loopback interface, and prints one table of what it took.

The baseline "pipe" is `curl | zstd -d | tar x` of the first game tree, taken in turn with the work that it is held
against. Every install is compared with the tree that was published. Times are medians, with warm caches.

The peers fetch an archive of the tree (zsync a tar, zchunk a tar in its own format) and unpack it into an empty folder;
an update starts from the archive of the first version, which they keep beside the tree.

groups:
  game    install, update, check and repair of a 1 GiB game with 2,005 files, 3 % of it changed, and the peers
  memory  the same, once, for the game with each file four times the size (about 15 GiB of disk)
  files   install and check of 60,000 files of 1 to 8 KiB, against the pipe of that tree
  zeros   installs of one file of 5 GiB and of 1 GiB
"""
import argparse
import collections
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import trees
from measure import Nginx, measure, summarise

BUILD = Path(__file__).resolve().parent.parent / "build"
BIN = BUILD / "linux" / "bin"
MIB = 1 << 20
MEMORY_TARGET = 240 * MIB
COLUMNS = ("Work", "Result", "Baseline", "Ratio", "Target", "CPU", "Peak memory", "Bytes", "Requests", "Met")


def say(text):
    print(text, file=sys.stderr, flush=True)


class Product:
    """A tree and maybe its next version, published under the patchlines "v1" and "v2", and an install of them."""

    def __init__(self, bench, name, make_tree):
        self.server = bench.server
        self.home = bench.scratch / name
        self.cdn = bench.cdn / name
        self.url = f"{self.server.url}/{name}"
        self.install = self.home / "install"
        self.samples = collections.defaultdict(list)

        say(f"Publishing {name}")
        make_tree(self.home)
        self.publish("v1")
        first_bundles = set(self.cdn.glob("bundles/*"))
        if (self.home / "v2").exists():
            manifest = self.publish("v2")
            # The publisher adds only the chunks that the first release lacks.
            self.missing_bytes = sum(map(chunk_bytes, set(self.cdn.glob("bundles/*")) - first_bundles))
            self.manifest_bytes = manifest.stat().st_size

    def publish(self, version):
        """Returns the path of the manifest."""
        url = subprocess.check_output([BIN / "qel-publish", self.home / version, self.cdn, "--url", self.url,
                                       "--key", BUILD / "keys" / "manifest.pem"], text=True)
        shutil.copy(self.cdn / "live.json", self.cdn / f"{version}.json")
        return self.cdn / "releases" / Path(url.strip()).name

    def run(self, work, command, cwd=None):
        sample = measure(self.server, command, cwd)
        say(f"  {self.home.name} {work}: {sample.seconds:.3f} s")
        self.samples[work].append(sample)

    def run_host(self, work, command, version):
        self.run(work, [BIN / "qel-host", "--install", self.install, "--channel", self.url, "--patchline", version,
                        "--timeout", "600", command])
        subprocess.run(["diff", "--recursive", "--brief", self.home / version, self.install / "Game"], check=True)

    def fresh_install(self):
        shutil.rmtree(self.install, ignore_errors=True)
        self.run_host("install", "update", "v1")

    def life_cycle(self):
        self.fresh_install()
        self.run_host("check", "check", "v1")
        self.run_host("repair", "repair", "v1")
        self.run_host("update", "update", "v2")

    def __getitem__(self, work):
        return summarise(self.samples[work])


def chunk_bytes(bundle: Path):
    """The compressed sizes in a bundle's table, which data/Bundle.h lays out."""
    footer, entry = struct.Struct("<QI4x4s"), struct.Struct("<QII")
    with open(bundle, "rb") as file:
        file.seek(-footer.size, os.SEEK_END)
        _, count, _ = footer.unpack(file.read())
        file.seek(-footer.size - count * entry.size, os.SEEK_END)
        return sum(size for _, _, size in entry.iter_unpack(file.read(count * entry.size)))


def shell(line, *arguments):
    return ["bash", "-o", "pipefail", "-c", line, "bash", *arguments]


# The peers' clients read the proxy settings, and the server is local.
UNPROXIED = "unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY; "
PEERS = {
    "zsync": ('zsyncmake -u "$1.tar" -o "$1.tar.zsync" "$1.tar"',
              'zsync -q -o "$1.tar" "$2/$1.tar.zsync"',
              'zsync -q -i "$3.tar" -o "$1.tar" "$2/$1.tar.zsync"'),
    "zchunk": ('zck -o "$1.tar.zck" "$1.tar"',
               'zckdl -q "$2/$1.tar.zck" && unzck "$1.tar.zck"',
               'zckdl -q -s "$3.tar.zck" "$2/$1.tar.zck" && unzck "$1.tar.zck"'),
}


class Peer:
    """One of the other HTTP delta tools, in a folder of its own that keeps the archives it fetched."""

    def __init__(self, game, name):
        self.game, self.name = game, name
        self.make, self.fetch, self.update = PEERS[name]
        self.home = game.home / name

    def publish(self):
        for version in ("v1", "v2"):
            subprocess.run(shell(self.make, version), cwd=self.game.cdn, check=True, stdout=subprocess.DEVNULL)

    def run(self, work, version, fetch):
        if version == "v1":
            shutil.rmtree(self.home, ignore_errors=True)
        self.home.mkdir(exist_ok=True)
        tree = self.home / "tree"
        shutil.rmtree(tree, ignore_errors=True)
        tree.mkdir()
        line = UNPROXIED + fetch + ' && tar x -f "$1.tar" -C tree'
        self.game.run(f"{self.name} {work}", shell(line, version, self.game.url, "v1"), cwd=self.home)
        subprocess.run(["diff", "--recursive", "--brief", self.game.home / version, tree], check=True)

    def life_cycle(self):
        self.run("install", "v1", self.fetch)
        self.run("update", "v2", self.update)


def row(work, result, baseline, ratio, target, sample, met):
    return (work, result, baseline, ratio, target, f"{sample.cpu_seconds:.2f} s", f"{sample.peak_bytes / MIB:.0f} MiB",
            f"{sample.bytes_sent:,}", f"{sample.requests:,}", "yes" if met and sample.peak_bytes <= MEMORY_TARGET else "NO")


def timed_row(work, sample, baseline_name, baseline, target, scale=1):
    """The baseline does one part in `scale` of the work. A row without a target is held to the memory target alone."""
    ratio = sample.seconds / (baseline.seconds * scale)
    return row(work, f"{sample.seconds:.3f} s", f"{baseline.seconds:.3f} s {baseline_name}", f"{ratio:.2f}",
               "" if target is None else f"{target:.2f}", sample, target is None or ratio <= target)


def peer_row(work, sample, pipe):
    """Set beside the pipe for comparison; the memory target is not theirs."""
    return (work, f"{sample.seconds:.3f} s", f"{pipe.seconds:.3f} s pipe", f"{sample.seconds / pipe.seconds:.2f}", "",
            f"{sample.cpu_seconds:.2f} s", f"{sample.peak_bytes / MIB:.0f} MiB", f"{sample.bytes_sent:,}",
            f"{sample.requests:,}", "")


def game_rows(bench):
    game = Product(bench, "game", trees.game)
    tree, unpacked = game.home / "v1", game.home / "unpacked"
    subprocess.run(shell('tar c -C "$1" . | zstd -q -T0 -o "$2"', tree, game.cdn / "v1.tar.zst"), check=True)
    for version in ("v1", "v2"):
        subprocess.run(["tar", "c", "--sort=name", "-f", game.cdn / f"{version}.tar", "-C", game.home / version, "."],
                       check=True)
    peers = [Peer(game, name) for name in PEERS]
    for peer in peers:
        peer.publish()
    for _ in range(bench.runs):
        shutil.rmtree(unpacked, ignore_errors=True)
        unpacked.mkdir()
        game.run("pipe", shell('curl -sSf --noproxy "*" "$1" | zstd -d | tar x -C "$2"', f"{game.url}/v1.tar.zst", unpacked))
        game.run("digest", shell('find "$1" -type f -exec openssl dgst -sha256 {} +', tree))
        game.life_cycle()
        for peer in peers:
            peer.life_cycle()

    pipe, update = game["pipe"], game["update"]
    yield timed_row("fresh install", game["install"], "pipe", pipe, 0.6)
    yield timed_row("update", update, "pipe", pipe, 0.45)
    ratio = (update.bytes_sent - game.manifest_bytes) / game.missing_bytes
    yield row("its bytes, less the manifest", f"{(update.bytes_sent - game.manifest_bytes) / 1e6:.2f} MB",
              f"{game.missing_bytes / 1e6:.2f} MB missing", f"{ratio:.3f}", "1.02", update, ratio <= 1.02)
    yield timed_row("check, up to date", game["check"], "pipe", pipe, 0.05)
    yield timed_row("repair, intact", game["repair"], "SHA-256", game["digest"], 0.5)
    yield peer_row("pipe", pipe, pipe)
    for peer in peers:
        for work in ("install", "update"):
            yield peer_row(f"{peer.name} {work}", game[f"{peer.name} {work}"], pipe)


def memory_rows(bench):
    game = Product(bench, "large-game", trees.large_game)
    game.life_cycle()
    for work in ("install", "update", "check", "repair"):
        yield row(f"4 GiB {work}", f"{game[work].seconds:.3f} s", "", "", "240 MiB", game[work], True)


def small_file_rows(bench):
    count = bench.small_files
    files = Product(bench, "small-files", lambda out: trees.small_files(out, count))
    tree, unpacked = files.home / "v1", files.home / "unpacked"
    subprocess.run(shell('tar c -C "$1" . | zstd -q -T0 -o "$2"', tree, files.cdn / "v1.tar.zst"), check=True)
    for _ in range(bench.runs):
        shutil.rmtree(unpacked, ignore_errors=True)
        unpacked.mkdir()
        files.run("pipe", shell('curl -sSf --noproxy "*" "$1" | zstd -d | tar x -C "$2"', f"{files.url}/v1.tar.zst",
                                unpacked))
        files.fresh_install()
        files.run_host("check", "check", "v1")
    yield timed_row(f"{count:,} small files", files["install"], "pipe", files["pipe"], 2.0)
    yield timed_row("their check, up to date", files["check"], "pipe", files["pipe"], None)


def scaling_rows(bench, make_tree, unit, small, large):
    products = [Product(bench, f"{make_tree.__name__}-{n}", lambda out: make_tree(out, n)) for n in (small, large)]
    for _ in range(bench.runs):
        for product in products:
            product.fresh_install()
    yield timed_row(f"{large:,} {unit}", products[1]["install"], f"for {small:,}", products[0]["install"], 1.3,
                    large / small)


GROUPS = {
    "game": game_rows,
    "memory": memory_rows,
    "files": small_file_rows,
    "zeros": lambda bench: scaling_rows(bench, trees.zeros, "GiB of zeros", 1, 5),
}
Bench = collections.namedtuple("Bench", "scratch cdn server runs small_files")


def run_group(name, arguments):
    with tempfile.TemporaryDirectory(prefix="qel-bench-", dir=arguments.scratch) as directory:
        scratch = Path(directory).resolve()
        with Nginx(scratch / "cdn", scratch / "nginx") as server:
            return list(GROUPS[name](Bench(scratch, scratch / "cdn", server, arguments.runs, arguments.small_files)))


def print_table(rows):
    widths = [max(map(len, column)) for column in zip(COLUMNS, *rows)]
    for cells in (COLUMNS, ["-" * width for width in widths], *rows):
        print("| " + " | ".join(cell.ljust(width) for cell, width in zip(cells, widths)) + " |")


def main():
    parser = argparse.ArgumentParser("scripts/bench", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("groups", nargs="*", metavar="GROUP", help="the rows to measure (default: all)")
    parser.add_argument("--runs", type=int, default=5, metavar="N", help="of each measurement (default: 5)")
    parser.add_argument("--scratch", metavar="DIR", help="where to work (default: the temporary directory)")
    parser.add_argument("--small-files", type=int, default=60_000, metavar="N",
                        help="in the tree of the group files (default: 60,000)")
    arguments = parser.parse_args()
    if arguments.runs < 1:
        parser.error("--runs must be at least 1")
    for name in set(arguments.groups) - set(GROUPS):
        parser.error(f"no group {name}: choose from {', '.join(GROUPS)}")

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # so that nginx and the scratch data go too
    load = os.getloadavg()[0]
    print_table([cells for name in arguments.groups or GROUPS for cells in run_group(name, arguments)])
    print(f"\nMedian of {arguments.runs} on {os.cpu_count()} cores; load average {load:.1f} at the start.")


if __name__ == "__main__":
    main()
