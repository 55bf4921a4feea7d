#!/usr/bin/env bash
# The folders are layered: a folder includes headers of its own layer's
# folder and of the layers below it, never of a folder beside it or above.
# Bottom to top:
#   0  numerics io          the numerical kit; token reader, gzip, output paths
#   1  model pedigree       the likelihood models; the linkage file readers
#   2  input ibd            the scan's input; the IBD engine
#   3  scan import simulation  fits and ties; tvcimport; the simulators
#   4  run report           tvcscan's run interface; tvcreport
#   5  permute              tvcpermute (takes the scan's memory check)
# bench/, fuzz/ and tests/ stand above them all.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A layer=(
  [numerics]=0 [io]=0
  [model]=1 [pedigree]=1
  [input]=2 [ibd]=2
  [scan]=3 [import]=3 [simulation]=3
  [run]=4 [report]=4
  [permute]=5
)

# The sources git tracks, or every source below the folder outside a checkout
# (a source archive, say).
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files '*.cpp' '*.h'
  else
    find . -name build -prune -o \( -name '*.cpp' -o -name '*.h' \) -type f -print | sed 's#^\./##'
  fi
}

status=0
for file in $(sources | grep -v '^\(bench\|fuzz\|tests\|build[^/]*\)/'); do
  folder=${file%%/*}
  if [ -z "${layer[$folder]+set}" ]; then
    echo "$file: the folder $folder has no layer in $0" >&2
    status=1
    continue
  fi
  while IFS= read -r included; do
    [ "$included" = "$folder" ] && continue
    if [ -z "${layer[$included]+set}" ]; then
      echo "$file: includes from $included/, which has no layer in $0" >&2
      status=1
    elif [ "${layer[$included]}" -ge "${layer[$folder]}" ]; then
      echo "$file: $folder/ (layer ${layer[$folder]}) includes from $included/ (layer ${layer[$included]})" >&2
      status=1
    fi
  done < <(sed -n 's/^#include "\([a-z_]*\)\/.*/\1/p' "$file" | sort -u)
done
exit $status
