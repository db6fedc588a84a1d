#!/usr/bin/env bash
# The consumer's path: builds the release binaries of every platform the package ships
# (linux-x64, linux-arm64, win32-x64), packs the tarball, and installs it into scratch
# applications in a temporary folder with npm's default layout:
#   1. with install scripts disabled (the prebuilt binaries as they are);
#   2. with install scripts on (the install step finds that the prebuilt binaries load);
#   3. with VATCORE_BUILD_FROM_SOURCE=1 (the fallback build from the shipped sources).
# In each, the package is required and imported, every addon is called, and the installed
# vatcore command slices the bundled sample for a Pellix10. In the first, the same is done by
# Windows x64 Node under Wine and Linux arm64 Node under qemu, each loading its own platform's
# binaries from the installed package (scripts/cross/run.js).
# VATCORE_PACKAGE_CROSS="linux-arm64" packs and tries fewer of the other platforms.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
read -r -a cross <<< "${VATCORE_PACKAGE_CROSS-linux-arm64 win32-x64}"
targets=(linux-x64 "${cross[@]}")
# The applications load the package's own binaries, found by their platform.
unset VATCORE_BINARY_DIR VATCORE_PLATFORM

# Run from npm (npm run test:package), this shell inherits npm's settings as npm_config_*
# variables, this repository's ignore-scripts among them: the applications below must see
# npm as a new user's npm does.
while IFS= read -r name; do unset "$name"; done < <(env | grep -io '^npm_config_[a-z0-9_]*')

node scripts/prebuild.js $(printf -- '--target %s ' "${targets[@]}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball="$work/$(npm pack --silent --pack-destination "$work" | tail -n 1)"
echo "tarball: $(basename "$tarball"), $(( $(stat -c %s "$tarball") / 1024 )) kB"
if tar -tzf "$tarball" | grep -E '^package/(test|bench|build[^/]*|\.ci|node_modules)/'; then
  echo "the tarball holds tests, benchmarks, CI scripts or build folders" >&2
  exit 1
fi
# Each platform's folder: the five addons, and layerpack but on Windows; its size unpacked.
listing=$(tar -tzf "$tarball")
for target in "${targets[@]}"; do
  files=(supportscan.node minimascan.node meshkit.node rasterpack.node slicekit.node)
  [ "$target" = win32-x64 ] || files+=(layerpack)
  for f in "${files[@]}"; do
    grep -qx "package/prebuilds/$target/$f" <<< "$listing" || { echo "the tarball lacks prebuilds/$target/$f" >&2; exit 1; }
  done
  tar -tvzf "$tarball" | awk -v dir="package/prebuilds/$target/" \
    'index($6, dir) == 1 { n++; kb += $3 / 1024 } END { printf "  prebuilds/%s: %d files, %d kB unpacked\n", substr(dir, 19, length(dir) - 19), n, kb }'
done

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

# Another platform's Node in the first application: the package as it installs there, every
# addon called, and the sample sliced for a printer whose file needs no layerpack (the
# Photon S's; 0.2 mm layers keep the emulated run short). The mesh stage is left out: it runs in
# a child process, which Node under qemu cannot start (no binfmt_misc here) and Node under Wine
# does not start reliably. The file written there is read back by this machine's vatcore, and
# must be byte for byte the one this machine writes.
cross_check() {
  local target=$1
  local run=("$root/scripts/cross/run.js" "$target")
  local start=$SECONDS
  cd "$work/app-prebuilt"
  node "${run[@]}" check.js
  node "${run[@]}" node_modules/vatcore/bin/vatcore.js slice node_modules/vatcore/samples/sample.stl \
    --printer 'Anycubic Photon S' --layer-height 0.2 --skip mesh --quiet --out "out-$target"
  npx --no-install vatcore info "out-$target/sample.photons" > "info-$target.txt"
  head -n 3 "info-$target.txt"
  cmp "out-$target/sample.photons" out-linux-x64/sample.photons
  if [ "$target" = win32-x64 ]; then
    # Windows' package has no layerpack: a Pellix run writes the rest and says so in one line.
    node "${run[@]}" node_modules/vatcore/bin/vatcore.js slice node_modules/vatcore/samples/sample.stl \
      --printer Pellix10 --layer-height 0.2 --skip mesh --quiet --out out-pellix 2> pellix.err
    cat pellix.err
    grep -qx 'vatcore: warning: the layer file sample.v3d needs layerpack, which the vatcore package for win32-x64 lacks: it is not written (every other output is)' pellix.err
    test ! -e out-pellix/sample.v3d
    test -f out-pellix/layers/parameter.cfg
  fi
  echo "$target: the package loads, every addon answers and the sample slices ($((SECONDS - start)) s)"
  cd "$root"
}

install_and_check app-prebuilt --ignore-scripts
(cd "$work/app-prebuilt" && npx --no-install vatcore slice node_modules/vatcore/samples/sample.stl \
  --printer 'Anycubic Photon S' --layer-height 0.2 --skip mesh --quiet --out out-linux-x64 > /dev/null)
for target in "${cross[@]}"; do cross_check "$target"; done
install_and_check app-scripts
# The source build compiles through ccache where it is installed (CMake takes the launcher from
# the environment): with paths taken relative to the package's folder, as build-prebuild/'s are
# to the repository's, its objects are those compiled there already.
if command -v ccache > /dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$work/app-source/node_modules/vatcore"
fi
VATCORE_BUILD_FROM_SOURCE=1 install_and_check app-source
# The second install ran its install step and kept the prebuilt binaries; the third built.
test ! -e "$work/app-scripts/node_modules/vatcore/build"
test -f "$work/app-source/node_modules/vatcore/build/bin/layerpack"
echo "the package installs and works: prebuilt, with its install step, and built from source"
