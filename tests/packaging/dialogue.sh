#!/usr/bin/env bash
# A short dialogue on a register in a temporary folder, run by an installed or unpacked
# labequip: one device entered and the program left, then a second start lists it.
#   dialogue.sh REGISTER ENCODING PROGRAM [ARG...]
# REGISTER is the data file's name, which the program looks for in the folder it is started in.
# ENCODING is what the program reads and writes on a pipe: UTF-8 for labequip under a UTF-8
# locale, GBK for labequip.exe under Wine. Exit 0 when the register holds the device and the
# listing shows it.
set -euo pipefail
register=$1
encoding=$2
shift 2
program=("$@")
# labequip talks UTF-8 under a UTF-8 locale (labequip.exe under Wine writes GBK to a pipe
# whatever the locale).
export LC_ALL=C.UTF-8

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"

# Runs the program on the typed answers (given in UTF-8), and leaves its output, in UTF-8, in
# the file named by $2.
converse() {
  local status=0
  printf '%s' "$1" | iconv -f UTF-8 -t "$encoding" | "${program[@]}" > output.raw 2> errors.txt || status=$?
  iconv -f "$encoding" -t UTF-8 output.raw > "$2"
  if [ "$status" -ne 0 ]; then
    echo "FAIL: ${program[*]} exited with $status" >&2
    cat errors.txt >&2
    exit 1
  fi
}

# Menu 2 (enter): number, kind, name, price, date of purchase, scrapped, scrap date; number
# 0 ends the entry, menu 0 leaves.
converse $'2\nA1\n电脑\n联想\n5000\n2024\n否\n-\n0\n0\n' entered.txt
grep -q ByeBye entered.txt || { echo "FAIL: no farewell after entering a device" >&2; exit 1; }
size=$(stat -c %s "$register")
[ "$size" -eq 105 ] || { echo "FAIL: the register has $size bytes, not one record of 105" >&2; exit 1; }
# The kind is stored in GBK at its field's place, bytes 10 onwards.
kind=$(dd if="$register" bs=1 skip=10 count=4 status=none | od -An -tx1)
expected=$(printf '电脑' | iconv -f UTF-8 -t GBK | od -An -tx1)
[ "$kind" = "$expected" ] || { echo "FAIL: the kind is stored as$kind, not$expected" >&2; exit 1; }

# Menu 1 lists every device; menu 0 leaves.
converse $'1\n0\n' listed.txt
grep -q 联想 listed.txt || { echo "FAIL: the listing does not show the device entered" >&2; exit 1; }
echo "ok: ${program[*]} entered a device, saved it in GBK and listed it again"
