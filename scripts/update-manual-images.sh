#!/usr/bin/env bash
# Makes the pictures of the user manual from the real windows (the widget tests draw them
# on the simulated demo bus) and copies them into docs/manual/images, replacing the old
# ones. Run it after a change to the panel, the menus or the dialogs; the manual's
# picture check (ManualScreenshotsTest) tells when it is due.
#   scripts/update-manual-images.sh [BUILD_DIR]     (default: build)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
images="$root/docs/manual/images"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target orvan_gui_tests >/dev/null

fresh="$build/screenshots/manual"
rm -rf "$fresh"
QT_QPA_PLATFORM=offscreen "$build/bin/orvan_gui_tests" \
  --gtest_filter='ManualScreenshotsTest.WritesEveryPictureOfTheManual' --gtest_brief=1

shopt -s nullglob
made=("$fresh"/*.png)
if [ "${#made[@]}" -eq 0 ]; then
  echo "update-manual-images: the test wrote no pictures into $fresh" >&2
  exit 1
fi
mkdir -p "$images"
rm -f "$images"/*.png
cp "${made[@]}" "$images/"
echo "update-manual-images: ${#made[@]} pictures copied to ${images#"$root"/}"
