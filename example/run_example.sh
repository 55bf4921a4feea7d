#!/usr/bin/env bash
# Simulates the bundled example data set into BUILD/example with a fixed seed,
# scans it with tvcscan there and reports the position with the largest LRT.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
folder="$build/example"
rm -rf "$folder"

# About 100 sibships, one chromosome of 21 positions (0 to 100 cM), a locus of
# moderate effect at 50 cM and a skewed trait with ties.
"$build/tvcsim" --families 100 --grid 0:100:5 --locus 50 --a 1.5 --b 0.5 --c 0.2 --e 1 \
    --transform skewed --decimals 3 --seed 3 "$folder"

cd "$folder"
if ! "$build/tvcscan" pheno_info.txt mibd.txt trans.txt lrt.txt > console.txt; then
    echo "tvcscan failed; its console output is in $folder/console.txt" >&2
    exit 1
fi

# Column 2 is the position counter (position k lies at (k - 1) * 5 cM),
# column 3 the LRT; LOD = LRT / (2 ln 10).
awk -v folder="$folder" '
    NR == 1 || $3 > best { best = $3; pos = $2 }
    END {
        printf "Results in %s: lrt.txt (LRT and estimates), trans.txt (transformations), console.txt\n", folder
        printf "Largest LRT at position %d (%g cM): LRT = %.3f, LOD = %.3f\n", pos, (pos - 1) * 5, best, best / (2 * log(10))
    }' lrt.txt
