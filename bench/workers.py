#!/usr/bin/env python3
"""Workers: pel with 1, 4 and 8 workers on the corpus, side by side.

    python3 bench/workers.py [--pel build/pel] [--reps 3] [--cores 0-7]
                             [--no-identity] [--corpus-script make_corpus.sh]

Each command runs with PEL_THREADS=N under `taskset -c` with N cores (the
first N of --cores), all worker counts interleaved in every round:

    a -r -m3, a -r -m7   pel a of the corpus tree (2,165 files)
    t, x                 pel t and pel x of the tree's -m3 archive

and prints the medians, the ratio to one worker (goals: a 4 workers <= 0.45,
8 workers <= 0.30; t and x 4 workers <= 0.60) and the peak resident set
(GNU time's %M; goal: one worker's + N x 1 MB).

Then, unless --no-identity, every archive of the corpus - each large file
and the tree, all eight levels - is made with 1, 2 and 8 workers and
compared byte for byte.
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS_SCRIPT = os.path.join(HERE, "..", "..", "shared", "corpus", "make_corpus.sh")
FILES = ["TEXT.TXT", "BINARY.BIN", "RANDOM.BIN", "REDUND.LOG"]


def cores_list(text):
    out = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            out.extend(range(int(a), int(b) + 1))
        else:
            out.append(int(part))
    return out


def run(cmd, cwd, workers, cores):
    """Seconds, peak RSS (KB) and exit status of one command, output thrown
    away."""
    rss_file = os.path.join(tempfile.gettempdir(), "pel-workers-rss")
    pinned = ["taskset", "-c", ",".join(str(c) for c in cores[:workers])]
    timed = pinned + ["/usr/bin/time", "-o", rss_file, "-f", "%M"] + cmd
    env = dict(os.environ, PEL_THREADS=str(workers))
    t0 = time.perf_counter()
    code = subprocess.call(timed, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t1 = time.perf_counter()
    rss = 0
    with open(rss_file) as f:
        for line in f:
            if line.strip().isdigit():
                rss = int(line)
    return t1 - t0, rss, code


def pel_ok(cmd, cwd):
    """Runs pel quietly; a run that went well ends with status 1."""
    code = subprocess.call(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if code != 1:
        sys.exit("%s ended with %d" % (" ".join(cmd), code))


def fresh(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pel", default=os.path.join(HERE, "..", "build", "pel"))
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--cores", default="0-7")
    ap.add_argument("--counts", default="1,4,8")
    ap.add_argument("--no-identity", action="store_true")
    ap.add_argument("--corpus-script", default=CORPUS_SCRIPT)
    args = ap.parse_args()
    pel = os.path.abspath(args.pel)
    cores = cores_list(args.cores)
    counts = [int(c) for c in args.counts.split(",")]
    if max(counts) > len(cores):
        sys.exit("need %d cores in --cores" % max(counts))

    work = tempfile.mkdtemp(prefix="pelwk")
    corpus = os.path.join(work, "corpus")
    subprocess.check_call(["bash", args.corpus_script, corpus], stdout=subprocess.DEVNULL)
    print("pel %s, cores %s, %d rounds, medians; ratio = N workers / 1 worker" %
          (pel, args.cores, args.reps))

    results = {}  # (case, workers) -> [(secs, rss)]
    for _ in range(args.reps):
        for level in (3, 7):
            for n in counts:
                arch = os.path.join(corpus, "W%d.PEL" % n)
                fresh(arch)
                secs, rss, code = run([pel, "a", "-r", "-m%d" % level, "W%d" % n, "TREE/*.*"],
                                      corpus, n, cores)
                if code != 1:
                    sys.exit("pel a ended with %d" % code)
                results.setdefault(("a -r -m%d" % level, n), []).append((secs, rss))
            base = os.path.join(corpus, "W1.PEL")
            for n in counts[1:]:
                if not filecmp.cmp(base, os.path.join(corpus, "W%d.PEL" % n), shallow=False):
                    sys.exit("the tree's -m%d archive differs with %d workers" % (level, n))
        # t and x of the -m3 tree archive
        src = os.path.join(corpus, "T3.PEL")
        if not os.path.exists(src):
            pel_ok(["env", "PEL_THREADS=1", pel, "a", "-r", "-m3", "T3", "TREE/*.*"], corpus)
        for n in counts:
            secs, rss, code = run([pel, "t", src], corpus, n, cores)
            if code != 1:
                sys.exit("pel t ended with %d" % code)
            results.setdefault(("t", n), []).append((secs, rss))
            out = os.path.join(work, "x%d" % n)
            fresh(out)
            os.mkdir(out)
            secs, rss, code = run([pel, "x", src], out, n, cores)
            if code != 1:
                sys.exit("pel x ended with %d" % code)
            results.setdefault(("x", n), []).append((secs, rss))
        for n in counts[1:]:
            cmp = subprocess.call(["diff", "-r", "-q", os.path.join(work, "x1"),
                                   os.path.join(work, "x%d" % n)], stdout=subprocess.DEVNULL)
            if cmp != 0:
                sys.exit("pel x with %d workers wrote other files" % n)

    print("%-10s %8s %9s %8s %10s %10s" % ("case", "workers", "seconds", "ratio", "RSS KB",
                                           "RSS-1w KB"))
    for case in ("a -r -m3", "a -r -m7", "t", "x"):
        one = statistics.median(s for s, _ in results[(case, 1)])
        one_rss = max(r for _, r in results[(case, 1)])
        for n in counts:
            secs = statistics.median(s for s, _ in results[(case, n)])
            rss = max(r for _, r in results[(case, n)])
            print("%-10s %8d %9.3f %8.2f %10d %10d" % (case, n, secs, secs / one, rss,
                                                       rss - one_rss))

    if not args.no_identity:
        print("identity: every archive of the corpus with 1, 2 and 8 workers")
        same = 0
        for level in range(8):
            for name in FILES + ["TREE"]:
                arch = []
                for n in (1, 2, 8):
                    a = os.path.join(work, "I%d.PEL" % n)
                    fresh(a)
                    what = "TREE/*.*" if name == "TREE" else name
                    cmd = ["env", "PEL_THREADS=%d" % n, pel, "a", "-r", "-m%d" % level,
                           a[:-4], what]
                    pel_ok(cmd, corpus)
                    arch.append(a)
                for a in arch[1:]:
                    if not filecmp.cmp(arch[0], a, shallow=False):
                        sys.exit("%s at -m%d differs with workers (%s)" % (name, level, a))
                same += 1
        print("identity: %d archives (5 inputs x 8 levels), each byte-identical with 1, 2 and 8 "
              "workers" % same)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
