#!/usr/bin/env bash
# Prints the shape of the program's own code (tests, benchmarks and fuzz targets aside):
# the source files longer than 600 lines and the functions longer than 60 lines, as
# clang-tidy's readability-function-size counts them, with a count of each.
#   bash scripts/code-shape.sh [BUILD_DIR]   (a configured tree with compile_commands.json;
#                                             default: build)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 2
build="${1:-build}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure a tree first (scripts/build.sh)" >&2
  exit 2
fi
command -v clang-tidy >/dev/null || { echo "clang-tidy is not installed" >&2; exit 2; }

dirs=(app audio cli files gui link measure model panel sim tuning)
mapfile -t sources < <(git ls-files -- "${dirs[@]/%//*.cpp}" "${dirs[@]/%//*.h}")

echo "files over 600 lines:"
long_files=0
for f in "${sources[@]}"; do
  n=$(wc -l <"$f")
  if [ "$n" -gt 600 ]; then
    printf '  %5d %s\n' "$n" "$f"
    long_files=$((long_files + 1))
  fi
done

echo "functions over 60 lines:"
filter="^$root/($(IFS='|'; echo "${dirs[*]}"))/"
config='{CheckOptions: [{key: readability-function-size.LineThreshold, value: 60}]}'
mapfile -t long_functions < <(
  printf '%s\n' "${sources[@]}" | grep '\.cpp$' |
    xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --checks='-*,readability-function-size' \
      --header-filter="$filter" --config="$config" 2>/dev/null |
    sed -nE "s|^$root/(.*):([0-9]+):[0-9]+: warning: function '([^']*)' exceeds.*|\1:\2 \3|p" |
    sort -u)
for line in "${long_functions[@]}"; do
  [ -n "$line" ] && echo "  $line"
done
echo "$long_files files over 600 lines, ${#long_functions[@]} functions over 60 lines"
