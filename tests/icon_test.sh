#!/usr/bin/env bash
# icon_test.sh SOURCE_DIR BUILD_DIR
# The build decodes the window icon's PNG with its own small decoder (cmake/png_rgba.py): its
# bytes must equal ImageMagick's for every icon size the build renders (rsvg-convert's PNGs use
# all five row filters), and what it cannot read it must refuse, not misread.
set -euo pipefail

source_dir=$1
build_dir=$2
decode=("python3" "$source_dir/cmake/png_rgba.py")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
  echo "FAIL: $*" >&2
  status=1
}

for png in "$build_dir"/icons/*/attractor.png; do
  size=$(basename "$(dirname "$png")")
  "${decode[@]}" "$png" "$work/got.rgba" || { fail "$size: not decoded"; continue; }
  convert "$png" -depth 8 RGBA:"$work/expected.rgba"
  if cmp -s "$work/got.rgba" "$work/expected.rgba"; then
    echo "$size: same bytes as ImageMagick"
  else
    fail "$size: input $png, expected ImageMagick's $(stat -c %s "$work/expected.rgba") bytes, got $(stat -c %s "$work/got.rgba") bytes, first differing at byte $(cmp "$work/got.rgba" "$work/expected.rgba" | sed -n 's/.* byte \([0-9]*\).*/\1/p')"
  fi
done
[ -f "$build_dir/icons/64x64/attractor.png" ] || fail "no 64x64 icon in $build_dir/icons"

# Inputs it must refuse, each with the words its message must have.
icon="$build_dir/icons/64x64/attractor.png"
convert "$icon" -alpha off "$work/rgb.png"
convert "$icon" -interlace PNG "$work/interlaced.png"
head -c 300 "$icon" >"$work/truncated.png"
while IFS='|' read -r name input expected; do
  if out=$("${decode[@]}" "$input" "$work/refused.rgba" 2>&1); then
    fail "$name: input $input, expected a refusal ($expected), got success"
  elif ! grep -q "$expected" <<<"$out"; then
    fail "$name: input $input, expected a message with '$expected', got: $out"
  else
    echo "$name: refused ($out)"
  fi
done <<EOF
not a PNG|$source_dir/data/attractor.svg|not a PNG file
RGB without alpha|$work/rgb.png|colour type 2
interlaced|$work/interlaced.png|interlace 1
truncated|$work/truncated.png|truncated
EOF
exit $status
