#!/usr/bin/env bash
# Checks that every C++ source and header is formatted as .clang-format says. Prints the
# files that are not (with the first lines clang-format would change) and exits 1 when
# there are any; `bash scripts/format-check.sh --fix` formats them instead.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 2
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (scripts/deps.sh installs it)" >&2
  exit 2
fi

# The project's own sources: those git knows, or every one outside the build trees when
# this is not a git checkout.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) \
    -print | sed 's|^\./||' | sort)
fi

if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi

# One clang-format run for the lot; it names each file it would change in its warnings.
mapfile -t unformatted < <(clang-format --dry-run "${files[@]}" 2>&1 |
  sed -nE 's/^(.*\.(cpp|h)):[0-9]+:[0-9]+: (warning|error): .*/\1/p' | sort -u)
if [ ${#unformatted[@]} -eq 0 ]; then
  echo "clang-format: all ${#files[@]} sources are formatted"
  exit 0
fi
for f in "${unformatted[@]}"; do
  echo "clang-format: $f is not formatted:"
  diff -u "$f" <(clang-format "$f") | sed -n '3,12p'
done
echo "clang-format: ${#unformatted[@]} of ${#files[@]} sources are not formatted" \
  "(bash scripts/format-check.sh --fix formats them)"
exit 1
