#!/usr/bin/env bash
# Configures and builds the project into build/ (Release with debug info).
# ORVAN_BUILD_ROOT puts that tree somewhere else; arguments go to cmake's configure step
# (the test command passes -DORVAN_WERROR=ON).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORVAN_BUILD_ROOT:-$root/build}"
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
