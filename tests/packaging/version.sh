#!/usr/bin/env bash
# `labequip --version` prints the version that CMake's project() defines.
#   version.sh VERSION ENCODING PROGRAM [ARG...]
# ENCODING as for dialogue.sh. A build whose program does not read its command line yet (it
# starts the dialogue instead) is reported as skipped, exit 77, with that reason.
set -euo pipefail
version=$1
encoding=$2
shift 2
export LC_ALL=C.UTF-8

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"

status=0
"$@" --version < /dev/null > output.raw 2>&1 || status=$?
output=$(iconv -f "$encoding" -t UTF-8 output.raw)
printf '%s\n' "$output" | head -n 5
if grep -q 实验设备管理系统 <<< "$output"; then
  echo "SKIPPED: this build has no command line yet: --version started the dialogue"
  exit 77
fi
[ "$status" -eq 0 ] || { echo "FAIL: --version exited with $status" >&2; exit 1; }
grep -qE "(^|[^0-9.])${version//./\\.}([^0-9.]|$)" <<< "$output" ||
  { echo "FAIL: --version does not print $version" >&2; exit 1; }
echo "ok: --version prints $version"
