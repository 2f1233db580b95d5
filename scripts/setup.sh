#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a fresh Debian 12 machine.
# Safe to run again: apt-get skips what is there, npm ci only runs when the lock file exists.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  liblog4cxx-dev libapr1-dev libaprutil1-dev
  libcurl4-openssl-dev libssl-dev openssl libxml2-dev
  nginx-light curl python3
  libglib2.0-dev dbus-daemon
  clang clang-format libclang-rt-14-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev xvfb xauth
  # Test fixtures of the Authenticode checks: signed PE, MSI and CAB files made at build time;
  # the demo offer's packages and its Windows set-up are built and signed with the same tools.
  osslsigncode wixl gcab gcc-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix
  # The compile check of the portable core for Windows (scripts/mingw_core.sh).
  g++-mingw-w64-i686-posix
  # The package installer reads installer packages and their cabinets.
  libmsi-dev libgcab-dev
  # The package fixtures: damaged copies of test packages are made with msibuild and msiinfo.
  msitools
  # The local page: its background picture is drawn by a script and compressed by cjpeg; its
  # browser tests drive Debian's Chromium (never a downloaded browser), with faces for Chinese,
  # Japanese, Korean and Thai.
  libjpeg-turbo-progs chromium fonts-noto-cjk fonts-thai-tlwg
  # The media usage collector reads the media library database.
  libsqlite3-dev
  # The tests that run Windows set-ups and scripts/demo.sh --windows-setup: Wine's 64-bit
  # loader (/usr/lib/wine/wine64) is the Windows-program runner; the "wine" command of the wine
  # package is not needed.
  wine64
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    npm ci --no-audit --no-fund
  fi
fi
