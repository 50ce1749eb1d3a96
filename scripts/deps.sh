#!/usr/bin/env bash
# Installs the Debian packages Orvan needs to build and test, only those that are
# missing, and quietly. Every package the project needs is listed here and only here.
set -euo pipefail

packages=(
  build-essential
  cmake
  pkg-config
  libgtest-dev
  libgmock-dev
  libusb-1.0-0-dev
  libkissfft-dev
  libpipewire-0.3-dev
  pipewire-bin
  umockdev
  libumockdev-dev
  nlohmann-json3-dev
  libcli11-dev
  qt6-base-dev
  fonts-liberation
  fonts-dejavu-core
  fontconfig
  xvfb
  xauth
  dpkg-dev
  file
  desktop-file-utils
  libxml2-utils
  shared-mime-info
  appstream
  groff-base
  valgrind
  clang
  libclang-rt-14-dev
  clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
  else
    SUDO=
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
