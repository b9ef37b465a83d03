#!/usr/bin/env bash
# `cmake --install` into a temporary prefix puts the program, both manual pages and the
# documents where GNUInstallDirs says, and the labels' module in the private folder MODULE_DIR.
#   install.sh BUILD_DIR PREFIX MODULE_DIR
# PREFIX is emptied first; the tests that need the installed program use it afterwards.
set -euo pipefail
build=$1
prefix=$2
module_dir=$3
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix"

expected=(
  bin/labequip
  "$module_dir/labequip-labels.so"
  share/man/man1/labequip.1
  share/man/zh_CN/man1/labequip.1
  share/doc/labequip/README.md
  share/doc/labequip/README.zh-CN.md
  share/doc/labequip/LICENSE
)
missing=0
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || { echo "FAIL: the install lacks $file" >&2; missing=1; }
done
[ -x "$prefix/bin/labequip" ] || { echo "FAIL: bin/labequip is not executable" >&2; missing=1; }
(cd "$prefix" && find . -type f | sort)
exit "$missing"
