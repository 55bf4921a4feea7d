#!/usr/bin/env bash
# Simulates the bundled example data set into BUILD/example with a fixed seed,
# scans it with tvcscan there and writes its report with tvcreport.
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

# The report: table, LOD plot and transformation plot, with the map that
# tvcsim wrote; tvcreport prints the peak, its support interval and where the
# files are.
echo "Scan results in $folder: lrt.txt (LRT and estimates), trans.txt (transformations), console.txt"
if ! "$build/tvcreport" --map map.txt lrt.txt trans.txt "$folder/report"; then
    echo "tvcreport failed" >&2
    exit 1
fi
