#!/usr/bin/env bash
# Installs what the build needs (system packages when missing, npm packages from the lock
# file) and builds everything. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang and its sanitizer and fuzzer runtime build the fuzz targets (npm run fuzz); chromium is
# the browser the report's test drives (through puppeteer-core, which downloads no browser).
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev qtbase5-dev zlib1g-dev clang-format clang-tidy
          clang libclang-rt-14-dev chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "vatcore setup: missing system packages; run:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

# npm ci installs from the lock file (no lifecycle scripts here, see .npmrc); then the build.
npm ci --no-audit --no-fund
node scripts/build.js
