#!/usr/bin/env python3
"""Folders of many small files: pel against zip/unzip, side by side.

    python3 bench/many_files.py [--pel build/pel] [--reps 3] [--sizes 1000,10000,30000]
                                [--no-tree] [--no-rss]

For each folder size, every round runs each pel command and then its zip
counterpart on the same folder, in one interleaved run:

    a   pel a ARCH '*.*'            zip -6 ARCH.zip *         (one folder, no recursion)
    l   pel l ARCH                  unzip -l ARCH.zip
    t   pel t ARCH                  unzip -t ARCH.zip
    x   pel x ARCH in an empty      unzip ARCH.zip in an empty folder
        folder
    d   pel d ARCH ONE.TXT          zip -d ARCH.zip ONE.TXT   (on a fresh copy)
    u   pel u ARCH ONE.TXT          zip -u ARCH.zip ONE.TXT   (that file touched)

Both sides print their line per file (to /dev/null), as pel always does.

and prints the medians, the ratio pel/zip (below 1.00 = pel faster), the time
per file and each command's peak resident set (GNU time's %M).

Then `pel a -r` of the corpus tree runs on a pseudo-terminal (a tmux pane)
and redirected to /dev/null, interleaved: the ratio pty/redirected
is the cost of the terminal (goal: within 10%).

Then, unless --no-rss, the peak resident set of `pel a` and `pel t` of an 8 MB
and an 800 MB file, redirected and on a pseudo-terminal (goal: independent of
the input's size).
"""
import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS_SCRIPT = os.path.join(HERE, "..", "..", "shared", "corpus", "make_corpus.sh")
RSS_DIR = None  # where /usr/bin/time leaves its figure: set by main


def run(cmd, cwd, pty=False):
    """Seconds, peak RSS (KB) and exit status of one command; its output is
    thrown away. GNU time measures the RSS: a child forked from this
    interpreter would count the interpreter's pages as its own. On a
    pseudo-terminal the command runs in a tmux pane of 100 x 30 (a terminal
    that answers the program's queries, as a user's does), and the time is
    taken inside the pane."""
    # Outside the folder measured: a file made there just before the command
    # would be part of its listing, and a listing changed just now is one no
    # program can trust without reading it again.
    rss_file = os.path.join(RSS_DIR, "rss")
    timed = ["/usr/bin/time", "-o", rss_file, "-f", "%M"] + cmd
    if pty:
        return run_in_tmux(timed, cwd, rss_file)
    t0 = time.perf_counter()
    code = subprocess.call(timed, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    t1 = time.perf_counter()
    return t1 - t0, read_rss(rss_file), code


def read_rss(rss_file):
    rss = 0
    try:
        with open(rss_file) as f:
            for line in f:
                if line.strip().isdigit():
                    rss = int(line)
        os.remove(rss_file)
    except OSError:
        pass
    return rss


def run_in_tmux(timed, cwd, rss_file):
    done = os.path.join(cwd, ".done")
    if os.path.exists(done):
        os.remove(done)
    script = ("cd %s; s=$(date +%%s%%N); %s; c=$?; e=$(date +%%s%%N); "
              "echo $((e - s)) $c > %s.part; mv %s.part %s" % (
                  shlex.quote(cwd), " ".join(shlex.quote(c) for c in timed), shlex.quote(done),
                  shlex.quote(done), shlex.quote(done)))
    sock = "pelbench%d" % os.getpid()
    subprocess.call(["tmux", "-L", sock, "-f", "/dev/null", "new-session", "-d", "-x", "100",
                     "-y", "30", "sh", "-c", script])
    while not os.path.exists(done):
        time.sleep(0.01)
    with open(done) as f:
        ns, code = f.read().split()
    os.remove(done)
    subprocess.call(["tmux", "-L", sock, "kill-server"], stderr=subprocess.DEVNULL)
    return int(ns) / 1e9, read_rss(rss_file), int(code)


def make_folder(path, count):
    """count small text files of 200..1,200 bytes, names F0000000.TXT ..."""
    os.makedirs(path)
    seed = 12345
    words = [b"archive ", b"volume ", b"entry ", b"header ", b"window ", b"block ", b"tree ",
             b"code ", b"\r\n", b"data "]
    for i in range(count):
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        size = 200 + (seed >> 16) % 1000
        out = bytearray()
        while len(out) < size:
            seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
            out += words[(seed >> 16) % len(words)]
        with open(os.path.join(path, "F%07d.TXT" % i), "wb") as f:
            f.write(out[:size])


def fmt_row(name, pel, other, files):
    tp = statistics.median(x[0] for x in pel)
    to = statistics.median(x[0] for x in other)
    rp = max(x[1] for x in pel)
    ro = max(x[1] for x in other)
    ratio = statistics.median(p[0] / max(o[0], 1e-9) for p, o in zip(pel, other))
    bad = [x[2] for x in pel if x[2] not in (0, 1)]
    note = " pel status %s" % bad[0] if bad else ""
    return "%-4s %9.3f %9.3f %7.2f %10.1f %10.1f %9d %9d%s" % (
        name, tp, to, ratio, tp / files * 1e6, to / files * 1e6, rp, ro, note)


def folder_bench(pel, count, reps, work):
    base = os.path.join(work, "n%d" % count)
    src = os.path.join(base, "SRC")
    make_folder(src, count)
    one = "F%07d.TXT" % (count // 2)
    rows = {k: ([], []) for k in "altxdu"}
    for r in range(reps):
        for f in ("P.PEL", "Z.zip"):
            if os.path.exists(os.path.join(base, f)):
                os.remove(os.path.join(base, f))
        rows["a"][0].append(run([pel, "a", "../P", "*.*"], src))
        rows["a"][1].append(run(["sh", "-c", "zip -6 ../Z.zip *"], src))
        rows["l"][0].append(run([pel, "l", "P"], base))
        rows["l"][1].append(run(["unzip", "-l", "Z.zip"], base))
        rows["t"][0].append(run([pel, "t", "P"], base))
        rows["t"][1].append(run(["unzip", "-t", "Z.zip"], base))
        for d in ("XP", "XZ"):
            shutil.rmtree(os.path.join(base, d), ignore_errors=True)
            os.makedirs(os.path.join(base, d))
        rows["x"][0].append(run([pel, "x", "../P"], os.path.join(base, "XP")))
        rows["x"][1].append(run(["unzip", "../Z.zip"], os.path.join(base, "XZ")))
        shutil.copy(os.path.join(base, "P.PEL"), os.path.join(base, "D.PEL"))
        shutil.copy(os.path.join(base, "Z.zip"), os.path.join(base, "D.zip"))
        rows["d"][0].append(run([pel, "d", "D", one], base))
        rows["d"][1].append(run(["zip", "-d", "D.zip", one], base))
        now = time.time() + 10 + r
        os.utime(os.path.join(src, one), (now, now))
        rows["u"][0].append(run([pel, "u", "../P", one], src))
        rows["u"][1].append(run(["zip", "-u", "../Z.zip", one], src))
    print("\n%d files in one folder, %d rounds" % (count, reps))
    print("%-4s %9s %9s %7s %10s %10s %9s %9s" % (
        "cmd", "pel s", "zip s", "p/z", "pel us/f", "zip us/f", "pel KB", "zip KB"))
    for k in "altxdu":
        print(fmt_row(k, rows[k][0], rows[k][1], count))
    shutil.rmtree(base)
    return {k: statistics.median(x[0] for x in rows[k][0]) / count for k in "altxdu"}


def corpus(work, parts):
    dest = os.path.join(work, "CORPUS")
    r = subprocess.run(["bash", CORPUS_SCRIPT, dest] + parts, env=dict(os.environ, QUIET="1"),
                       stdout=subprocess.DEVNULL)
    if r.returncode not in (0, 3):
        sys.exit("many_files: the corpus script failed (%d)" % r.returncode)
    return dest


def tree_bench(pel, reps, work):
    dest = corpus(work, ["TREE"])
    pty, red = [], []
    for _ in range(reps):
        for where, out in (("pty", pty), ("red", red)):
            arch = os.path.join(dest, "T.PEL")
            if os.path.exists(arch):
                os.remove(arch)
            out.append(run([pel, "a", "-r", "T", "TREE/*.*"], dest, pty=(where == "pty")))
    tp = statistics.median(x[0] for x in pty)
    tr = statistics.median(x[0] for x in red)
    ratio = statistics.median(p[0] / max(r[0], 1e-9) for p, r in zip(pty, red))
    print("\npel a -r of the corpus tree, %d rounds" % reps)
    print("  on a pseudo-terminal %.3f s, redirected %.3f s, pty/redirected %.2f (goal <= 1.10)"
          % (tp, tr, ratio))
    print("  peak RSS: pty %d KB, redirected %d KB" % (max(x[1] for x in pty),
                                                      max(x[1] for x in red)))


def rss_bench(pel, work):
    dest = corpus(work, ["TEXT"])
    text = os.path.join(dest, "TEXT.TXT")
    small = os.path.join(work, "S8")
    large = os.path.join(work, "S800")
    os.makedirs(small)
    os.makedirs(large)
    shutil.copy(text, os.path.join(small, "DATA.TXT"))
    with open(text, "rb") as f:
        chunk = f.read()
    with open(os.path.join(large, "DATA.TXT"), "wb") as f:
        for _ in range(100):
            f.write(chunk)
    print("\npeak resident set (KB) by input size and back-end")
    print("%-10s %12s %12s %12s %12s" % ("", "a 8 MB", "a 800 MB", "t 8 MB", "t 800 MB"))
    for label, pty in (("redirected", False), ("pty", True)):
        cells = []
        for cmd in ("a", "t"):
            for d in (small, large):
                arch = os.path.join(d, "A.PEL")
                if cmd == "a" and os.path.exists(arch):
                    os.remove(arch)
                args = [pel, "a", "A", "DATA.TXT"] if cmd == "a" else [pel, "t", "A"]
                cells.append(run(args, d, pty=pty)[1])
        print("%-10s %12d %12d %12d %12d" % (label, cells[0], cells[1], cells[2], cells[3]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pel", default=os.path.join(HERE, "..", "build", "pel"))
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--sizes", default="1000,10000,30000")
    ap.add_argument("--no-tree", action="store_true")
    ap.add_argument("--no-rss", action="store_true")
    a = ap.parse_args()
    pel = os.path.abspath(a.pel)
    if not os.access(pel, os.X_OK):
        sys.exit("many_files: no pel at %s (build it first)" % pel)
    for tool in ("zip", "unzip", "tmux", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit("many_files: missing %s (scripts/setup.sh installs it)" % tool)
    # An 8.3 name: no alias in the paths pel shows.
    work = tempfile.mkdtemp(prefix="MF", dir="/tmp")
    global RSS_DIR
    RSS_DIR = os.path.join(work, "RSS")
    os.mkdir(RSS_DIR)
    try:
        print("time ratios p/z = pel time / zip time (below 1.00 = pel faster); us/f = "
              "microseconds per file; KB = peak resident set")
        per_file = {}
        for n in [int(x) for x in a.sizes.split(",") if x]:
            per_file[n] = folder_bench(pel, n, a.reps, work)
        sizes = sorted(per_file)
        if len(sizes) > 1:
            lo, hi = sizes[0], sizes[-1]
            print("\npel time per file at %d files / at %d files (goal: within 1.20)" % (hi, lo))
            print("  " + "  ".join("%s %.2f" % (k, per_file[hi][k] / max(per_file[lo][k], 1e-12))
                                   for k in "altxdu"))
        if not a.no_tree:
            tree_bench(pel, a.reps, work)
        if not a.no_rss:
            rss_bench(pel, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
