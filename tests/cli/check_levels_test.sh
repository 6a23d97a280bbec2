#!/usr/bin/env bash
# The level check passes on the source tree and fails, naming file and line,
# once an upward include is planted in a copy of it.
#   check_levels_test.sh REPOSITORY
set -euo pipefail
repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$repo/src" "$work/src"

bash "$repo/scripts/check-levels.sh" "$work/src" >/dev/null

# The format may not use the dialogs.
sed -i '0,/#include "format\/format.h"/s//#include "format\/format.h"\n#include "ui\/dialogs.h"/' \
  "$work/src/format/format.cpp"
line=$(grep -n '"ui/dialogs.h"' "$work/src/format/format.cpp" | cut -d: -f1)
if out=$(bash "$repo/scripts/check-levels.sh" "$work/src"); then
  echo "the check passed over an upward include"
  exit 1
fi
grep -qF "$work/src/format/format.cpp:$line: format includes \"ui/dialogs.h\", a level above it" <<<"$out" ||
  { echo "the check did not name the include: $out"; exit 1; }
echo "planted include found: ${out%%$'\n'*}"
