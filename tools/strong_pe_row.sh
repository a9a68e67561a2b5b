#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the learned detector's error P_E on the strong mode and on the reference embeddings,
# one row per embedder, as docs/strong-format.md reports them: for each rate, a stego set of
# COVERS under the same names (corvane_strong_stego_set for the strong mode, random data;
# corvane_detector_embed for the others), then corvane_detector_eval on the pairs.
#
#   tools/strong_pe_row.sh COVERS [RATE...]     rates default to 0.01 0.02 0.05 0.1 0.2 0.4
#
# EMBEDDERS (default "strong sequential pm1 hill") picks the rows; THREADS (default 2) the
# detector's threads; COLUMNS (default 2499, the SPAM and cross-channel features the strong mode's
# goals were set against) how many of the detector features it trains on, all 4150 adding the
# rich-model tuples. Needs a release build (build/release, or BUILD=folder) with the targets
# corvane_strong_stego_set, corvane_detector_embed and corvane_detector_eval. Tune on the tune
# and train covers, report on the test covers: never both on the same pictures.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build/release}
covers=${1:?usage: $0 COVERS [RATE...]}
shift
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(0.01 0.02 0.05 0.1 0.2 0.4)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for embedder in ${EMBEDDERS:-strong sequential pm1 hill}; do
    row="$embedder"
    for rate in "${rates[@]}"; do
        out=$scratch/$embedder-$rate
        if [ "$embedder" = strong ]; then
            # A carrier the mode refuses (16-bit, palette) is left out of the pairs.
            "$build/tools/corvane_strong_stego_set" "$covers" "$out" "$rate" >/dev/null 2>&1 || true
        else
            "$build/tools/detector/corvane_detector_embed" "$covers" "$out" "$embedder" "$rate" \
                >/dev/null
        fi
        pe=$("$build/tools/detector/corvane_detector_eval" "$covers" "$out" \
                 --threads "${THREADS:-2}" --columns "${COLUMNS:-2499}" 2>/dev/null | tail -n 1 | awk '{print $2}')
        row="$row | $rate: $pe"
        rm -rf "$out"
    done
    echo "$row"
done
