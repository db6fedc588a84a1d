#!/usr/bin/env bash
# The consumer's path: builds the release binaries, packs the tarball, and installs it into
# scratch applications in a temporary folder with npm's default layout:
#   1. with install scripts disabled (the prebuilt binaries as they are);
#   2. with install scripts on (the install step finds that the prebuilt binaries load);
#   3. with VATCORE_BUILD_FROM_SOURCE=1 (the fallback build from the shipped sources).
# In each, the package is required and imported, every addon is called, and the installed
# vatcore command slices the bundled sample for a Pellix10.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# Run from npm (npm run test:package), this shell inherits npm's settings as npm_config_*
# variables, this repository's ignore-scripts among them: the applications below must see
# npm as a new user's npm does.
while IFS= read -r name; do unset "$name"; done < <(env | grep -io '^npm_config_[a-z0-9_]*')

npm run prebuild
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball="$work/$(npm pack --silent --pack-destination "$work" | tail -n 1)"
echo "tarball: $(basename "$tarball"), $(du -k "$tarball" | cut -f1) kB"
if tar -tzf "$tarball" | grep -E '^package/(test|bench|build[^/]*|\.ci|node_modules)/'; then
  echo "the tarball holds tests, benchmarks, CI scripts or build folders" >&2
  exit 1
fi

install_and_check() {
  local name=$1
  shift
  local app="$work/$name"
  mkdir -p "$app"
  cd "$app"
  # A new application that allows vatcore's install script (npm's allowScripts policy).
  printf '{ "name": "%s", "version": "1.0.0", "private": true, "allowScripts": { "vatcore": true } }\n' "$name" > package.json
  local start=$SECONDS
  npm install --no-audit --no-fund --foreground-scripts "$@" "$tarball"
  echo "$name: installed in $((SECONDS - start)) s"
  cp "$root/scripts/package-check.js" check.js && node check.js
  npx --no-install vatcore slice node_modules/vatcore/samples/sample.stl --printer Pellix10 --out out
  npx --no-install vatcore info out/*.v3d | head -n 3
  cd "$root"
}

install_and_check app-prebuilt --ignore-scripts
install_and_check app-scripts
VATCORE_BUILD_FROM_SOURCE=1 install_and_check app-source
# The second install ran its install step and kept the prebuilt binaries; the third built.
test ! -e "$work/app-scripts/node_modules/vatcore/build"
test -f "$work/app-source/node_modules/vatcore/build/bin/layerpack"
echo "the package installs and works: prebuilt, with its install step, and built from source"
