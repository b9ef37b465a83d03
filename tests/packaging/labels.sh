#!/usr/bin/env bash
# An installed or unpacked labequip makes labels: it finds its labels' module where the install
# put it, from its own path, and writes a PDF of one page for a register of two devices.
#   labels.sh PROGRAM
# Exit 0 when the PDF is written whole; pdfinfo (poppler-utils) counts its page when installed.
set -euo pipefail
program=$1
export LC_ALL=C.UTF-8

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"

printf '%s\n' 设备编号,设备种类,设备名称,设备价格,设备购入日期,是否报废,报废日期,是否损坏,破损耗费,处理方式 \
  A1,电脑,联想,5000,2024,否,-,-,-,- A2,光学,显微镜,1200,2023,否,-,-,-,- > devices.csv
"$program" import devices.csv > /dev/null
"$program" labels --output labels.pdf || { echo "FAIL: $program labels exited with $?" >&2; exit 1; }
[ "$(head -c 5 labels.pdf)" = "%PDF-" ] && tail -c 8 labels.pdf | grep -q '%%EOF' ||
  { echo "FAIL: labels.pdf is no whole PDF" >&2; exit 1; }
if command -v pdfinfo > /dev/null; then
  pages=$(pdfinfo labels.pdf | sed -n 's/^Pages: *//p')
  [ "$pages" = 1 ] || { echo "FAIL: labels.pdf has $pages pages, not 1" >&2; exit 1; }
fi
echo "ok: $program made the labels of two devices"
