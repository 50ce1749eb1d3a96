#!/usr/bin/env bash
# Builds the program (only `orvan`, `orvan-cli` and the libraries they link, not the
# tests or benchmarks) and starts the window. Arguments are passed on to the program.
# It shares build/ with scripts/build.sh and scripts/test.sh, so a later full build
# reuses these objects. ORVAN_BUILD_ROOT puts the tree somewhere else.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORVAN_BUILD_ROOT:-$root/build}"
bash "$root/scripts/deps.sh"
# A new tree leaves the tests out (their packages are not installed for this); a tree
# that scripts/build.sh or scripts/test.sh made keeps them.
testing=()
if [ ! -f "$build/CMakeCache.txt" ]; then
  testing=(-DBUILD_TESTING=OFF)
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${testing[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvan orvan-cli
exec "$build/bin/orvan" "$@"
