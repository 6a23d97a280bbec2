#!/usr/bin/env bash
# The manual pages render without a warning; `make install DESTDIR=...`
# puts the programs and the pages in place; `make run` takes pel's status 1
# as success and reports 2 and above. The build tree is used as it is.
#   install_test.sh REPOSITORY BUILD_DIRECTORY
set -euo pipefail
repo=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for page in pel autopel; do
  out=$(groff -man -ww -z "$repo/doc/$page.1" 2>&1) || fail "groff failed on $page.1: $out"
  [ -z "$out" ] || fail "groff warns on $page.1: $out"
  if command -v man >/dev/null 2>&1; then
    text=$(MANWIDTH=80 man --warnings -l "$repo/doc/$page.1" 2>"$work/warn") ||
      fail "man -l failed on $page.1"
    [ ! -s "$work/warn" ] || fail "man -l warns on $page.1: $(cat "$work/warn")"
    grep -q "EXIT STATUS" <<<"$text" || fail "$page.1 has no exit status section"
  else
    echo "man is not installed: $page.1 checked with groff only"
  fi
done

# -o build: install and run what is built, without building again.
make -s -C "$repo" -o build install BUILD="$build" DESTDIR="$work/root" PREFIX=/usr >"$work/log" 2>&1 ||
  fail "make install: $(cat "$work/log")"
for f in usr/bin/pel usr/bin/autopel; do
  [ -x "$work/root/$f" ] || fail "$f not installed"
done
for f in usr/share/man/man1/pel.1 usr/share/man/man1/autopel.1; do
  cmp -s "$work/root/$f" "$repo/doc/${f##*/}" || fail "$f not installed"
done
status=0
(cd "$work" && ./root/usr/bin/pel '?' </dev/null >usage) || status=$?
[ "$status" -eq 1 ] || fail "the installed pel ? ended with $status"
grep -q "Usage:" "$work/usage" || fail "the installed pel printed no usage"

make -s -C "$repo" -o build run BUILD="$build" ARGS='?' >"$work/log" 2>&1 ||
  fail "make run of a run that went well failed: $(tail -3 "$work/log")"
if make -s -C "$repo" -o build run BUILD="$build" ARGS='qq' >"$work/log" 2>&1; then
  fail "make run took status 2 for success"
fi
grep -q "pel ended with status 2" "$work/log" || fail "make run did not name the status: $(cat "$work/log")"
echo "pages render, install and run behave"
