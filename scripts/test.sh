#!/usr/bin/env bash
# Checks the formatting, then builds everything and runs every test, in up to three build
# trees, each compiled with warnings as errors:
#   format       every C++ source as .clang-format says (scripts/format-check.sh)
#   build/       the normal build: every test, and orvan-cli's end-to-end tests once
#                more with the program under valgrind (valgrind.cli.*)
#   build/asan   g++ with AddressSanitizer and UndefinedBehaviorSanitizer (leaks
#                included): every test below gui/ (asan.*)
#   build/fuzz   clang with libFuzzer: each fuzz target replays its corpus and fuzzes
#                for a short, bounded time (fuzz.*); only when the source has fuzz/
# At the end it prints each tree's CTest summary, then one summary for the whole run as
# its last line; the exit status is non-zero when anything failed in any tree.
#
# Arguments go to every ctest run (e.g. `bash scripts/test.sh -R Scan`).
# ORVAN_BUILD_ROOT  where the normal tree goes (default build/); the others go inside it
# ORVAN_TREES       which checks and trees to run (default "format normal asan fuzz")
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORVAN_BUILD_ROOT:-$root/build}"
trees="${ORVAN_TREES:-format normal asan fuzz}"
jobs="$(nproc)"

bash "$root/scripts/deps.sh" --test || exit 1

# One entry per tree, in the order run.
names=()
reports=()
failedCounts=()
totalCounts=()
broken=()

elapsed() {
  printf '%dm%02ds' $(($1 / 60)) $(($1 % 60))
}

banner() {
  printf '\n==================== %s\n' "$*"
}

# record NAME REPORT FAILED TOTAL BROKEN
record() {
  names+=("$1")
  reports+=("$2")
  failedCounts+=("$3")
  totalCounts+=("$4")
  broken+=("$5")
}

# build_quietly NAME DIR CMAKE-ARGS...: configures and builds a checking tree with its
# output in DIR/build.log, shown only when something goes wrong.
build_quietly() {
  local name="$1" dir="$2"
  shift 2
  mkdir -p "$dir"
  local log="$dir/build.log"
  echo "building the $name tree in $dir (output in $log)"
  if cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVAN_WERROR=ON "$@" \
    >"$log" 2>&1 &&
    cmake --build "$dir" -j "$jobs" >>"$log" 2>&1; then
    grep -E 'warning:' "$log" | sort -u | head -n 20
    return 0
  fi
  tail -n 60 "$log"
  return 1
}

# run_ctest NAME DIR BUILD-SECONDS [ctest args...]: runs the tree's tests and records
# its summary line and counts.
run_ctest() {
  local name="$1" dir="$2" buildTime="$3"
  shift 3
  local log="$dir/ctest.log" start=$SECONDS
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local times
  times="build $(elapsed "$buildTime"), tests $(elapsed $((SECONDS - start)))"
  local line
  line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
  if [ -n "$line" ]; then
    local failed total
    failed="$(sed -E 's/^[0-9]+% tests passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")"
    total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")"
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
      record "$name" "$line ($times; ctest exited with $status)" 0 "$total" yes
    else
      record "$name" "$line ($times)" "$failed" "$total" no
    fi
  elif grep -q 'No tests were found' "$log"; then
    record "$name" "no tests matched ($times)" 0 0 no
  else
    record "$name" "ctest did not finish, status $status ($times)" 0 0 yes
  fi
}

# run_tree NAME DIR [cmake args...] -- [ctest args...]
run_tree() {
  local name="$1" dir="$2"
  shift 2
  local cmakeArgs=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    cmakeArgs+=("$1")
    shift
  done
  shift
  banner "$name tree: $dir"
  local start=$SECONDS
  local built=0
  if [ "$name" = normal ]; then
    ORVAN_BUILD_ROOT="$dir" bash "$root/scripts/build.sh" "${cmakeArgs[@]}" || built=1
  else
    build_quietly "$name" "$dir" "${cmakeArgs[@]}" || built=1
  fi
  if [ "$built" -ne 0 ]; then
    record "$name" "build failed after $(elapsed $((SECONDS - start)))" 0 0 yes
    return
  fi
  run_ctest "$name" "$dir" $((SECONDS - start)) "$@"
}

runStart=$SECONDS
for tree in $trees; do
  case "$tree" in
    format)
      banner "format check"
      formatStart=$SECONDS
      if bash "$root/scripts/format-check.sh"; then
        record format "every source formatted ($(elapsed $((SECONDS - formatStart))))" 0 1 no
      else
        record format "sources not formatted, see above" 1 1 no
      fi
      ;;
    normal)
      run_tree normal "$build" -DORVAN_WERROR=ON -- "$@"
      ;;
    asan)
      run_tree asan "$build/asan" -DORVAN_SANITIZE=ON -DORVAN_GUI=OFF -- "$@"
      ;;
    fuzz)
      if [ -f "$root/fuzz/CMakeLists.txt" ]; then
        run_tree fuzz "$build/fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DORVAN_FUZZ=ON -DORVAN_GUI=OFF -- "$@"
      else
        banner "fuzz tree: skipped, this source has no fuzz/"
      fi
      ;;
    *)
      echo "unknown tree '$tree' in ORVAN_TREES (format, normal, asan, fuzz)" >&2
      exit 2
      ;;
  esac
done

# The whole run in CTest's words. A tree that did not build or whose ctest did not
# finish counts as one failed test, so the last line never reads as a clean run.
banner "Summary ($(elapsed $((SECONDS - runStart))) in all)"
failed=0
total=0
failedTrees=()
for i in "${!names[@]}"; do
  printf '%-7s %s\n' "${names[$i]}" "${reports[$i]}"
  failed=$((failed + failedCounts[i]))
  total=$((total + totalCounts[i]))
  if [ "${broken[$i]}" = yes ]; then
    failed=$((failed + 1))
    total=$((total + 1))
  fi
  if [ "${broken[$i]}" = yes ] || [ "${failedCounts[$i]}" -ne 0 ]; then
    failedTrees+=("${names[$i]}")
  fi
done
if [ "$total" -eq 0 ]; then
  echo "No tests were found!!!"
  exit 1
fi
if [ ${#failedTrees[@]} -gt 0 ]; then
  echo "FAILED in: ${failedTrees[*]}"
else
  echo "Every tree passed."
fi
percent=$(((200 * (total - failed) + total) / (2 * total)))
if [ "$failed" -gt 0 ] && [ "$percent" -gt 99 ]; then
  percent=99
fi
echo "${percent}% tests passed, ${failed} tests failed out of ${total}"
[ ${#failedTrees[@]} -eq 0 ]
