#!/usr/bin/env bash
# A manual page lints clean and renders with every section it must have.
#   man.sh PAGE HEADING...
# groff's lint (-ww, every warning) and mandoc's (where mandoc is installed) print nothing;
# `man -l` renders it with no warning, and the rendered page holds each HEADING.
set -euo pipefail
page=$1
shift
export LC_ALL=C.UTF-8 MANWIDTH=80
status=0

lint=$(groff -k -Tutf8 -man -ww -z "$page" 2>&1)
if [ -n "$lint" ]; then
  echo "FAIL: groff lint:" >&2
  printf '%s\n' "$lint" >&2
  status=1
fi
if command -v mandoc > /dev/null; then
  lint=$(mandoc -Tlint "$page" 2>&1) || true
  if [ -n "$lint" ]; then
    echo "FAIL: mandoc lint:" >&2
    printf '%s\n' "$lint" >&2
    status=1
  fi
else
  echo "note: mandoc is not installed; groff's lint alone"
fi

warnings_file=$(mktemp)
trap 'rm -f "$warnings_file"' EXIT
rendered=$(man --warnings -l "$page" 2> "$warnings_file") || status=1
warnings=$(cat "$warnings_file")
if [ -n "$warnings" ]; then
  echo "FAIL: man -l warns:" >&2
  printf '%s\n' "$warnings" >&2
  status=1
fi
for heading in "$@"; do
  grep -qx "$heading" <<< "$rendered" || { echo "FAIL: no section $heading" >&2; status=1; }
done
head -n 12 <<< "$rendered"
[ "$status" -eq 0 ] && echo "ok: $page lints clean and renders its $# sections"
exit "$status"
