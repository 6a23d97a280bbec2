#!/usr/bin/env bash
# The level check: every source file under src/ may include headers of its own
# folder and of the folders before it in the level order, never of a folder
# after it. The self-extractor's folder may use only the levels the stub
# links. Prints each offending include as FILE:LINE and fails.
#   scripts/check-levels.sh [SRC_DIR]      (default: the repository's src/)
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
order=(records platform format engine ui catalogue drivers shell app)
sfx_allowed=" records platform format engine sfx "

rank() {
  local i
  for i in "${!order[@]}"; do
    if [ "${order[$i]}" = "$1" ]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

bad=0
while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  level=${rel%%/*}
  own=$(rank "$level")
  if [ "$level" != sfx ] && [ "$own" -lt 0 ]; then
    echo "$file: folder '$level' is not a level"
    bad=1
    continue
  fi
  while IFS=: read -r line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
    case "$target" in
    */*) ;;
    *) continue ;;  # a system or a same-folder name
    esac
    folder=${target%%/*}
    if [ "$folder" = .. ] || [ "$folder" = . ]; then
      echo "$file:$line: includes \"$target\" by a relative path"
      bad=1
      continue
    fi
    if [ "$level" = sfx ]; then
      if [[ "$sfx_allowed" != *" $folder "* ]]; then
        echo "$file:$line: sfx includes \"$target\"; it may use only${sfx_allowed% sfx }"
        bad=1
      fi
      continue
    fi
    if [ "$folder" = sfx ]; then
      echo "$file:$line: $level includes \"$target\" of the self-extractor"
      bad=1
      continue
    fi
    theirs=$(rank "$folder")
    if [ "$theirs" -lt 0 ]; then
      echo "$file:$line: includes \"$target\" of no level"
      bad=1
    elif [ "$theirs" -gt "$own" ]; then
      echo "$file:$line: $level includes \"$target\", a level above it"
      bad=1
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$bad" -ne 0 ]; then
  echo "level check failed"
  exit 1
fi
echo "level check passed"
