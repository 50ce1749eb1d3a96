#!/usr/bin/env bash
# Configures and builds the whole project into build/ (Release with debug info): the
# programs, the tests and the benchmarks.
# ORVAN_BUILD_ROOT puts that tree somewhere else; arguments go to cmake's configure step
# (the test command passes -DORVAN_WERROR=ON).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORVAN_BUILD_ROOT:-$root/build}"
bash "$root/scripts/deps.sh" --test
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
