#!/usr/bin/env bash
# The Windows zip, as a Windows user meets it.
#   zip.sh WINDOWS_BUILD_DIR OUT VERSION
# CPack makes OUT/labequip-VERSION-windows-x86_64.zip, which must hold the program, the READMEs
# and the licence in one folder; it is unpacked into OUT/unpacked, where the tests run its
# labequip.exe under Wine.
set -euo pipefail
windows_build=$1 out=$2 version=$3
folder=labequip-$version-windows-x86_64

rm -rf "$out"
cpack --config "$windows_build/CPackConfig.cmake" -G ZIP -B "$out"
zip=$out/$folder.zip
[ -f "$zip" ] || { echo "FAIL: CPack made no $folder.zip" >&2; ls "$out" >&2; exit 1; }

listing=$(python3 -m zipfile -l "$zip")
printf '%s\n' "$listing"
status=0
for file in labequip.exe README.md README.zh-CN.md LICENSE.txt; do
  grep -q "^$folder/$file " <<< "$listing" || { echo "FAIL: the zip lacks $folder/$file" >&2; status=1; }
done
[ "$status" -eq 0 ] || exit 1
python3 -m zipfile -e "$zip" "$out/unpacked"
echo "ok: $folder.zip holds labequip.exe, the READMEs and the licence"
