#!/usr/bin/env bash
# Installs the Debian packages Orvan needs, only those that are missing, and quietly.
# Every package the project needs is listed here and only here.
#   deps.sh            what building and running the program need (scripts/run.sh)
#   deps.sh --test     that and the tools of the tests (scripts/build.sh, scripts/test.sh)
#   deps.sh --list [--test]   prints the packages instead of installing them
# A package manager busy elsewhere (an unattended upgrade, another install) is waited
# for, up to ORVAN_APT_LOCK_WAIT seconds (default 600), instead of failing at once.
set -euo pipefail

# Building orvan and orvan-cli, and running them: the faces the window draws with
# (the panel's metric-compatible one and the program font) and Qt's Wayland platform,
# which the Debian package depends on and recommends as well. dpkg-dev brings
# dpkg-buildflags, which the build asks for Debian's hardening flags.
build_packages=(
  build-essential
  dpkg-dev
  cmake
  pkg-config
  libusb-1.0-0-dev
  libkissfft-dev
  libpipewire-0.3-dev
  nlohmann-json3-dev
  libcli11-dev
  qt6-base-dev
  qt6-wayland
  fonts-liberation
  fonts-dejavu-core
)

# The tests: a PipeWire daemon of their own, GoogleTest, the emulated USB device, a virtual
# X display and a look at its windows (x11-utils), the checks of the installed files and of the Debian package
# (fontconfig's fc-match, lintian), valgrind, the fuzzing compiler and the formatter.
test_packages=(
  pipewire-bin
  libgtest-dev
  libgmock-dev
  umockdev
  libumockdev-dev
  fontconfig
  xvfb
  xauth
  x11-utils
  file
  desktop-file-utils
  libxml2-utils
  shared-mime-info
  appstream
  groff-base
  lintian
  valgrind
  clang
  libclang-rt-14-dev
  clang-format
)

with_tests=no
list_only=no
for argument in "$@"; do
  case "$argument" in
    --test) with_tests=yes ;;
    --list) list_only=yes ;;
    *)
      echo "deps.sh: unknown argument '$argument' (--test, --list)" >&2
      exit 2
      ;;
  esac
done

packages=("${build_packages[@]}")
if [ "$with_tests" = yes ]; then
  packages+=("${test_packages[@]}")
fi
if [ "$list_only" = yes ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# Installed is what dpkg says is installed ("install ok installed", or "hold ok installed"
# for a package held at its version); a package removed with its configuration left
# behind, half installed or half configured is missing.
is_installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -qE '^(install|hold) ok installed$'
}

missing=()
for p in "${packages[@]}"; do
  if ! is_installed "$p"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
else
  SUDO=()
fi
lock_wait="${ORVAN_APT_LOCK_WAIT:-600}"

# apt-get ARGS..., quiet unless it fails. Installing waits for dpkg's lock through apt's
# own timeout; the lock of the package lists has no timeout of its own, so a run that
# found a lock taken is tried again until the wait is over.
apt_get() {
  local log deadline=$((SECONDS + lock_wait)) told=no status
  log="$(mktemp)"
  while :; do
    status=0
    "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" >"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
      rm -f "$log"
      return 0
    fi
    if grep -qE 'Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock' "$log" &&
      [ "$SECONDS" -lt "$deadline" ]; then
      if [ "$told" = no ]; then
        echo "Waiting for the package manager: $(grep -m 1 -E 'lock' "$log")"
        told=yes
      fi
      sleep 5
      continue
    fi
    cat "$log" >&2
    rm -f "$log"
    return "$status"
  done
}

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
