#!/usr/bin/env bash
# extract_vs_unzip.sh [PEL_BINARY] [REPS]
#
# Times `pel e` (x for the tree) against `unzip` and `pel t` against
# `unzip -t` on the same inputs: the 8 MB text file, the 8 MB binary file
# and the tree of about 2,000 small files of the benchmark corpus. The
# archives are made once (pel a -m3, and pel a -r -m3 for the tree; zip -6,
# zip -r -6); then the runs alternate pel and unzip for REPS rounds (default
# 5) and the median of each is printed with the ratio pel/unzip (below 1.00:
# pel is faster).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
pel=${1:-$here/../build/pel}
reps=${2:-5}
corpus_script=$here/../../shared/corpus/make_corpus.sh
[ -x "$pel" ] || { echo "extract_vs_unzip: no pel at $pel (build it first)" >&2; exit 1; }
pel=$(cd "$(dirname "$pel")" && pwd)/$(basename "$pel")
for t in zip unzip python3; do
  command -v "$t" >/dev/null || { echo "extract_vs_unzip: missing $t" >&2; exit 1; }
done
[ -f "$corpus_script" ] || { echo "extract_vs_unzip: no corpus script at $corpus_script" >&2; exit 1; }

# No "-" in the paths: pel takes every argument holding one for a switch.
work=$(mktemp -d /tmp/pelxbenchXXXXXX)
trap 'rm -rf "$work"' EXIT
QUIET=1 bash "$corpus_script" "$work/corpus" TEXT BINARY TREE >/dev/null || [ $? -eq 3 ]

# Seconds taken by one command, to the millisecond.
seconds() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 </dev/null || true  # pel ends with status 1 by design
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000000 ))"
}

median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Inputs: one directory per input, packed from inside it.
mkdir -p "$work/in/text" "$work/in/binary"
cp "$work/corpus/TEXT.TXT" "$work/in/text/"
cp "$work/corpus/BINARY.BIN" "$work/in/binary/"
mv "$work/corpus/TREE" "$work/in/tree"

printf '%-7s %11s %11s %8s %8s %8s %8s %6s %6s\n' input pel-bytes zip-bytes \
  pel-e-ms unzip-ms pel-t-ms unz-t-ms e-ratio t-ratio
for name in text binary tree; do
  src=$work/in/$name
  if [ "$name" = tree ]; then
    (cd "$src" && "$pel" a -r -m3 "$work/$name" >/dev/null </dev/null || true)
    (cd "$src" && zip -q -r -6 "$work/$name.zip" .)
  else
    (cd "$src" && "$pel" a -m3 "$work/$name" '*.*' >/dev/null </dev/null || true)
    (cd "$src" && zip -q -6 "$work/$name.zip" ./*)
  fi
  pel_arch=$work/$(echo "$name" | tr a-z A-Z).PEL
  cmd=e
  [ "$name" = tree ] && cmd=x  # the tree keeps its directories, as unzip does
  [ -f "$pel_arch" ] || { echo "extract_vs_unzip: pel made no archive for $name" >&2; exit 1; }
  pe=() ue=() pt=() ut=()
  for ((r = 0; r < reps; r++)); do
    rm -rf "$work/o1" "$work/o2"
    mkdir -p "$work/o1" "$work/o2"
    pe+=("$(cd "$work/o1" && seconds "$pel" "$cmd" -o+ "$pel_arch" '*.*')")
    ue+=("$(seconds unzip -q -o "$work/$name.zip" -d "$work/o2")")
    pt+=("$(cd "$work" && seconds "$pel" t "$pel_arch")")
    ut+=("$(seconds unzip -q -t "$work/$name.zip")")
  done
  me=$(median "${pe[@]}") mu=$(median "${ue[@]}") mt=$(median "${pt[@]}") mut=$(median "${ut[@]}")
  printf '%-7s %11d %11d %8d %8d %8d %8d %6s %6s\n' "$name" "$(stat -c %s "$pel_arch")" \
    "$(stat -c %s "$work/$name.zip")" "$me" "$mu" "$mt" "$mut" \
    "$(python3 -c "print(f'{$me / max($mu, 1):.2f}')")" \
    "$(python3 -c "print(f'{$mt / max($mut, 1):.2f}')")"
done
