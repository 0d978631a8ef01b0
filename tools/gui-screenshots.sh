#!/bin/bash
# Converts the GUI tests' screenshots (BMP) in DIR to PNG and lists them.
set -u
dir=$1
status=0
shopt -s nullglob
for bmp in "$dir"/*.bmp; do
  if convert "$bmp" "${bmp%.bmp}.png"; then rm -f "$bmp"; else status=1; fi
done
ls -1 "$dir"/*.png 2>/dev/null || echo "no screenshots in $dir"
exit $status
