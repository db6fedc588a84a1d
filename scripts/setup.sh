#!/usr/bin/env bash
# Installs what the build needs (system packages when missing, npm packages from the lock
# file) and builds everything. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang and its sanitizer and fuzzer runtime build the fuzz targets (npm run fuzz); chromium is
# the browser the report's test drives (through puppeteer-core, which downloads no browser);
# ccache lets the builds of the same sources (build/, build-prebuild/) share their objects.
# The cross builds: MinGW-w64 (posix threads) for win32-x64, the aarch64 compiler with Qt 5 and
# zlib of Debian's arm64 architecture for linux-arm64; Wine and qemu's user mode run their tests.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev qtbase5-dev zlib1g-dev clang-format clang-tidy
          clang libclang-rt-14-dev chromium ccache
          g++-mingw-w64-x86-64-posix g++-aarch64-linux-gnu wine64 qemu-user qtbase5-dev:arm64 zlib1g-dev:arm64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
arm64=0
dpkg --print-foreign-architectures | grep -qx arm64 || arm64=1
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    if [ $arm64 -eq 1 ]; then dpkg --add-architecture arm64; fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "vatcore setup: missing system packages; run:" >&2
    if [ $arm64 -eq 1 ]; then echo "  sudo dpkg --add-architecture arm64 && sudo apt-get update" >&2; fi
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

# npm ci installs from the lock file (no lifecycle scripts here, see .npmrc); then the build.
npm ci --no-audit --no-fund
node scripts/build.js
