#!/usr/bin/env bash
# pack_vs_zip.sh [PEL_BINARY] [REPS]
#
# Times `pel a -m3` against `zip -6`, extraction against `unzip` and `pel t`
# against `unzip -t` on the same inputs: the 8 MB text file, the 8 MB binary
# file and the tree of about 2,000 small files of the benchmark corpus (packed
# with `pel a -r` and `zip -r`). Extraction is `pel x -o+`, which for the two
# single files is `pel e` and for the tree puts the files back in their
# directories as unzip does. Every round runs each pel command and then its
# zip counterpart, REPS rounds (default 5); the medians are printed with the
# ratios pel/zip (below 1.00: pel is faster) and both archive sizes.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
pel=${1:-$here/../build/pel}
reps=${2:-5}
corpus_script=$here/../../shared/corpus/make_corpus.sh
[ -x "$pel" ] || { echo "pack_vs_zip: no pel at $pel (build it first)" >&2; exit 1; }
pel=$(cd "$(dirname "$pel")" && pwd)/$(basename "$pel")
for t in zip unzip python3; do
  command -v "$t" >/dev/null || { echo "pack_vs_zip: missing $t (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -f "$corpus_script" ] || { echo "pack_vs_zip: no corpus script at $corpus_script" >&2; exit 1; }

work=$(mktemp -d /tmp/PBXXXXXX)
trap 'rm -rf "$work"' EXIT
QUIET=1 bash "$corpus_script" "$work/CORPUS" TEXT BINARY TREE >/dev/null || [ $? -eq 3 ]

# Milliseconds taken by one command run in directory $1.
ms() {
  local dir=$1 t0 t1
  shift
  t0=$(date +%s%N)
  (cd "$dir" && "$@" >/dev/null 2>&1 </dev/null)
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000000 ))"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { python3 -c "print(f'{$1 / max($2, 1):.2f}')"; }

mkdir -p "$work/IN/TEXT" "$work/IN/BINARY"
mv "$work/CORPUS/TEXT.TXT" "$work/IN/TEXT/"
mv "$work/CORPUS/BINARY.BIN" "$work/IN/BINARY/"
mv "$work/CORPUS/TREE" "$work/IN/TREE"

printf '%-7s %10s %10s %7s %7s %6s %7s %7s %6s %7s %7s %6s\n' input pel-bytes zip-bytes \
  pel-a zip-6 a-rat pel-e unzip e-rat pel-t unz-t t-rat
for name in TEXT BINARY TREE; do
  src=$work/IN/$name
  case $name in TEXT) file=TEXT.TXT ;; BINARY) file=BINARY.BIN ;; *) file= ;; esac
  arch=$work/$name.PEL
  zarch=$work/$name.zip
  pa=() za=() pe=() ue=() pt=() ut=()
  for ((r = 0; r < reps; r++)); do
    rm -f "$arch" "$zarch"
    if [ "$name" = TREE ]; then
      pa+=("$(ms "$src" "$pel" a -r -m3 "$arch")")
      za+=("$(ms "$src" zip -q -r -6 "$zarch" .)")
    else
      pa+=("$(ms "$src" "$pel" a -m3 "$arch")")
      za+=("$(ms "$src" zip -q -6 "$zarch" "$file")")
    fi
    [ -f "$arch" ] || { echo "pack_vs_zip: pel made no archive for $name" >&2; exit 1; }
    rm -rf "$work/O1" "$work/O2"
    mkdir -p "$work/O1" "$work/O2"
    pe+=("$(ms "$work/O1" "$pel" x -o+ "$arch")")
    ue+=("$(ms "$work/O2" unzip -q -o "$zarch")")
    pt+=("$(ms "$work" "$pel" t "$arch")")
    ut+=("$(ms "$work" unzip -q -t "$zarch")")
  done
  if [ -n "$file" ] && ! cmp -s "$src/$file" "$work/O1/$file"; then
    echo "pack_vs_zip: WARNING: pel x did not give back $file byte for byte" >&2
  fi
  a1=$(median "${pa[@]}") a2=$(median "${za[@]}")
  e1=$(median "${pe[@]}") e2=$(median "${ue[@]}")
  t1=$(median "${pt[@]}") t2=$(median "${ut[@]}")
  printf '%-7s %10d %10d %7d %7d %6s %7d %7d %6s %7d %7d %6s\n' "$name" \
    "$(stat -c %s "$arch")" "$(stat -c %s "$zarch")" \
    "$a1" "$a2" "$(ratio "$a1" "$a2")" "$e1" "$e2" "$(ratio "$e1" "$e2")" \
    "$t1" "$t2" "$(ratio "$t1" "$t2")"
done
echo "(milliseconds, medians of $reps rounds; ratios pel/zip)"
