#!/bin/sh
# Makes the README's picture again: converts the bundled registry sample into HTML with the
# telvar given as the first argument (default build/telvar) and has headless Chromium take
# docs/images/report.png of that page. Run from the repository root; Chromium comes from
# `sh scripts/install-deps.sh docs`.
set -eu

telvar=${1:-build/telvar}
source=samples/dorvel_software.csv
picture=docs/images/report.png
if [ ! -x "$telvar" ]; then
  echo "prob finding $telvar: build it first (make demo)" >&2
  exit 1
fi
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "prob finding chromium: install it with sh scripts/install-deps.sh docs" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$telvar" -src "$source" -dst "$work/report.html" -csv_to_html -quiet
mkdir -p "$(dirname "$picture")"
# Root has no sandbox to drop into; a profile folder of its own keeps the user's untouched.
"$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" \
  --window-size=1280,780 --screenshot="$work/report.png" "file://$work/report.html" >/dev/null 2>&1
if [ ! -s "$work/report.png" ]; then
  echo "prob taking the picture of $work/report.html: chromium wrote no image" >&2
  exit 1
fi
cp "$work/report.png" "$picture"
echo "$source -> $picture"
