#!/usr/bin/env bash
# Installs with apt the Debian packages the build needs and this machine
# lacks; with --tests also those only the tests need, with --ci also those of
# continuous integration. Installs nothing when
# all are present, so it is cheap to run before every build.
set -euo pipefail

# package, and the file or command that shows it is installed
build_packages=(
  "cmake:cmd:cmake"
  "g++:cmd:g++"
  "make:cmd:make"
  "pkg-config:cmd:pkg-config"
  "libgtest-dev:file:/usr/include/gtest/gtest.h"
  "zlib1g-dev:file:/usr/include/zlib.h"
  "libcairo2-dev:file:/usr/include/cairo/cairo.h"
  "libfontconfig-dev:file:/usr/include/fontconfig/fontconfig.h"
  "fonts-dejavu-core:file:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
)
test_packages=(
  "snakemake:cmd:snakemake"
  "slurm-wlm:cmd:slurmctld"
  "munge:cmd:munged"
  "clang:cmd:clang++"
  "chromium:cmd:chromium"
)
# Only continuous integration's cross-compile needs these.
ci_packages=(
  "g++-aarch64-linux-gnu:cmd:aarch64-linux-gnu-g++"
)

want_tests=0
want_ci=0
for arg in "$@"; do
  case "$arg" in
    --tests) want_tests=1 ;;
    --ci) want_tests=1; want_ci=1 ;;
    *) echo "usage: $0 [--tests | --ci]" >&2; exit 2 ;;
  esac
done

missing=()
check() {
  local entry=$1 package kind what
  package=${entry%%:*}
  kind=${entry#*:}; kind=${kind%%:*}
  what=${entry#*:*:}
  case "$kind" in
    cmd) command -v "$what" >/dev/null 2>&1 || missing+=("$package") ;;
    file) [ -e "$what" ] || missing+=("$package") ;;
  esac
}
for entry in "${build_packages[@]}"; do check "$entry"; done
if [ "$want_tests" = 1 ]; then
  for entry in "${test_packages[@]+"${test_packages[@]}"}"; do check "$entry"; done
fi
if [ "$want_ci" = 1 ]; then
  for entry in "${ci_packages[@]}"; do check "$entry"; done
fi

[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing missing packages: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" = 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
