#!/usr/bin/env bash
# Renders resources/icons/tallyscope.svg to the committed PNGs (48, 128 and 256 pixels square).
# Needs rsvg-convert (package librsvg2-bin); only to regenerate after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
for size in 48 128 256; do
  rsvg-convert --width "$size" --height "$size" tallyscope.svg --output "tallyscope-$size.png"
done
