#!/usr/bin/env bash
# Builds everything and runs every test; ends with CTest's summary line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
cd "$root/build"
set +e
ctest --output-on-failure -j "$(nproc)" "$@" 2>&1 | tee "$root/build/ctest.log"
status=${PIPESTATUS[0]}
set -e
# CTest prints the list of skipped tests after its summary; repeat the summary last.
grep -E '^[0-9]+% tests passed' "$root/build/ctest.log" | tail -n 1 || true
exit "$status"
