#!/usr/bin/env bash
# The bundled example from genotypes: simulates sibships with their parents'
# marker genotypes into BUILD/example/genotypes with a fixed seed, imports
# them with tvcimport (which computes the IBD from the genotypes), scans the
# data set with tvcscan and writes its report with tvcreport.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
folder="$build/example"
rm -rf "$folder"
mkdir -p "$folder"

# About 100 sibships with both parents typed at markers of six alleles every
# 5 cM, one chromosome of 21 positions (0 to 100 cM), a locus of moderate
# effect at 50 cM and a skewed trait with ties. Beside data.ped, data.dat and
# data.map, tvcsim writes the true IBD, for comparison.
"$build/tvcsim" --families 100 --grid 0:100:5 --locus 50 --a 1.5 --b 0.5 --c 0.2 --e 1 \
    --transform skewed --decimals 3 --seed 3 --genotypes --marker-spacing 5 "$folder/genotypes" > /dev/null

# The three commands of a study's own data: the import, the scan in the
# imported folder and the report on its map.
cd "$folder"
"$build/tvcimport" --ped genotypes/data.ped --dat genotypes/data.dat --map genotypes/data.map \
    --trait trait --covariates sex,age data > import.txt
if ! (cd data && "$build/tvcscan" pheno_info.txt mibd.txt trans.txt lrt.txt > console.txt); then
    echo "tvcscan failed; its console output is in $folder/data/console.txt" >&2
    exit 1
fi

# tvcreport prints the peak, its support interval and where the files are.
echo "Scan results in $folder/data: lrt.txt (LRT and estimates), trans.txt (transformations), console.txt"
if ! "$build/tvcreport" --map data/map.txt --names data/names.tsv data/lrt.txt data/trans.txt "$folder/report"; then
    echo "tvcreport failed" >&2
    exit 1
fi
