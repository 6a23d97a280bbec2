#!/usr/bin/env bash
# Installs the packages the build, the tests and the benchmarks need, when
# they are missing. Runs apt-get only when something is absent.
set -euo pipefail
need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
have_cmd cmake || need+=(cmake)
have_cmd g++ || need+=(g++)
have_cmd make || need+=(make)
have_cmd tmux || need+=(tmux)
have_cmd clang++ || need+=(clang)
have_pkg libgtest-dev || need+=(libgtest-dev)
have_pkg googletest || need+=(googletest)
have_pkg zlib1g-dev || need+=(zlib1g-dev)
have_pkg libdeflate-dev || need+=(libdeflate-dev)
have_cmd pkg-config || need+=(pkg-config)
have_cmd musl-gcc || need+=(musl-tools)
have_cmd zip || need+=(zip)
have_cmd unzip || need+=(unzip)
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
