#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the detector's cover set: fetches the Debian packages named in the list of photographs
# with apt-get, checks each photograph's checksum, cuts the covers with corvane_make_covers
# (tools/make_covers.cpp) and checks the result against the recorded digest.
#
#   tools/make_covers.sh [OUT]             train/, tune/, test/ and MANIFEST from
#                                          tools/cover_sources.txt, checked against
#                                          tools/covers.sha256
#   tools/make_covers.sh --holdout [OUT]   holdout/ and HOLDOUT_MANIFEST from
#                                          tools/holdout_sources.txt, checked against
#                                          tools/holdout.sha256
#
# OUT defaults to /work/data/covers. Each run replaces only its own folders and manifest in OUT,
# so the two sets live side by side. The held-out set is never trained, tuned or calibrated on:
# it is measured on once, to report rates (see tools/holdout_sources.txt).
# Needs a release build (build/release, or BUILD=folder) and network access to Debian's archive,
# or DEBS=folder holding the .deb files already (the same versions). A manifest is the sha256sum
# of every cover, sorted; its digest must equal the recorded one, else the run fails (other
# library versions than Debian 12's can change the PNG bytes, never the pixels).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${1:-}" = --holdout ]; then
    shift
    sources=$root/tools/holdout_sources.txt
    digest=$root/tools/holdout.sha256
    folders=(holdout)
    manifest=HOLDOUT_MANIFEST
    mode=(--holdout)
else
    sources=$root/tools/cover_sources.txt
    digest=$root/tools/covers.sha256
    folders=(train tune test)
    manifest=MANIFEST
    mode=()
fi
out=${1:-/work/data/covers}
build=${BUILD:-$root/build/release}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mapfile -t packages < <(grep -v '^#' "$sources" | awk '{print $2 "=" $3}' | sort -u)
if [ -n "${DEBS:-}" ]; then
    for package in "${packages[@]}"; do
        name=${package%%=*} version=${package#*=}
        cp "$DEBS/${name}_${version/:/%3a}_all.deb" "$scratch/"  # apt-get download's file name
    done
else
    (cd "$scratch" && apt-get download "${packages[@]}" >/dev/null)
fi
for deb in "$scratch"/*.deb; do
    dpkg-deb -x "$deb" "$scratch/root"
done
grep -v '^#' "$sources" | while read -r name _ _ path sum; do
    echo "$sum  $scratch/root$path"
done | sha256sum --quiet -c -

cmake --build "$build" --target corvane_make_covers >/dev/null
mkdir -p "$out"
for folder in "${folders[@]}"; do
    rm -rf "${out:?}/$folder"
done
rm -f "$out/$manifest"
"$build/tools/corvane_make_covers" "${mode[@]}" "$sources" "$scratch/root" "$out"
(cd "$out" && find "${folders[@]}" -name '*.png' | LC_ALL=C sort | xargs sha256sum) > "$out/$manifest"

expected=$(grep -v '^#' "$digest" | awk '{print $1}')
actual=$(sha256sum "$out/$manifest" | awk '{print $1}')
if [ "$actual" != "$expected" ]; then
    echo "The covers differ from the recorded set: $manifest digest $actual, expected $expected" >&2
    exit 1
fi
echo "$(wc -l < "$out/$manifest") covers in $out match $(basename "$digest")"
