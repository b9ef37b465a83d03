#!/usr/bin/env bash
# The Debian package, as an administrator meets it.
#   deb.sh build BUILD_DIR OUT VERSION   CPack makes OUT/labequip_VERSION-1_ARCH.deb
#   deb.sh contents OUT VERSION          dpkg-deb shows its files and its control fields
#   deb.sh runs OUT REGISTER             unpacked by dpkg-deb -x, its program runs a dialogue
#                                        on REGISTER (as dialogue.sh), makes labels (as
#                                        labels.sh) and its manual pages render
#   deb.sh lintian OUT                   lintian finds no error (its tags are shown)
# A tool that is missing is a skip with the reason (exit 77).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=$1
shift

need() {
  command -v "$1" > /dev/null || { echo "SKIPPED: $1 is not installed (apt-get install $2)"; exit 77; }
}

the_package() {
  local found=("$1"/*.deb)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || { echo "FAIL: no single .deb in $1" >&2; exit 1; }
  printf '%s\n' "${found[0]}"
}

case $mode in
build)
  build=$1 out=$2 version=$3
  need dpkg-shlibdeps dpkg-dev
  rm -rf "$out"
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out"
  deb=$(the_package "$out")
  expected="labequip_${version}-1_$(dpkg --print-architecture).deb"
  [ "$(basename "$deb")" = "$expected" ] ||
    { echo "FAIL: the package is named $(basename "$deb"), not $expected" >&2; exit 1; }
  echo "ok: $expected"
  ;;
contents)
  out=$1 version=$2
  deb=$(the_package "$out")
  contents=$(dpkg-deb --contents "$deb")
  info=$(dpkg-deb --info "$deb")
  printf '%s\n' "$contents" "$info"
  status=0
  for file in ./usr/bin/labequip \
              ./usr/share/man/man1/labequip.1.gz ./usr/share/man/zh_CN/man1/labequip.1.gz \
              ./usr/share/doc/labequip/copyright ./usr/share/doc/labequip/changelog.Debian.gz \
              ./usr/share/doc/labequip/README.md ./usr/share/doc/labequip/README.zh-CN.md; do
    grep -q " $file\$" <<< "$contents" || { echo "FAIL: the package lacks $file" >&2; status=1; }
  done
  # The labels' module, in the platform's folder of a program's private libraries.
  grep -Eq " \./usr/lib/([a-z0-9_]+-[a-z0-9_]+-[a-z0-9_]+/)?labequip/labequip-labels\.so\$" <<< "$contents" ||
    { echo "FAIL: the package lacks the labels' module" >&2; status=1; }
  # Dependencies are those dpkg-shlibdeps found for the program and its module: the C and C++
  # runtimes, and the libraries labels are drawn with; a Chinese font for them is recommended.
  for field in "Package: labequip" "Version: $version-1" "Maintainer: labequip developers" \
               "Depends: .*libc6 (>= " "Depends: .*libstdc++6" "Section: utils" \
               "Depends: .*libqrencode4" "Depends: .*libcairo2" "Depends: .*libpangocairo-1.0-0" \
               "Depends: .*libfontconfig1" "Recommends: fonts-noto-cjk"; do
    grep -q "^ $field" <<< "$info" || { echo "FAIL: the control fields lack \"$field\"" >&2; status=1; }
  done
  # A short description, then a long one on lines of their own.
  grep -q "^ Description: ." <<< "$info" && [ "$(sed -n '/^ Description:/,/^ [A-Z][a-z-]*:/p' <<< "$info" | grep -c '^  ')" -ge 2 ] ||
    { echo "FAIL: no short and long description" >&2; status=1; }
  exit "$status"
  ;;
runs)
  out=$1 register=$2
  deb=$(the_package "$out")
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  "$here/dialogue.sh" "$register" UTF-8 "$root/usr/bin/labequip"
  "$here/labels.sh" "$root/usr/bin/labequip"
  export LC_ALL=C.UTF-8 MANWIDTH=80
  for page in "$root"/usr/share/man/man1/labequip.1.gz "$root"/usr/share/man/zh_CN/man1/labequip.1.gz; do
    rendered=$(man -l "$page")
    grep -q 'LABEQUIP(1)' <<< "$rendered" || { echo "FAIL: $page does not render" >&2; exit 1; }
    echo "ok: ${page#"$root"} renders ($(wc -l <<< "$rendered") lines)"
  done
  ;;
lintian)
  out=$1
  need lintian lintian
  deb=$(the_package "$out")
  # --fail-on error: warnings are shown, only an error fails.
  lintian --fail-on error --display-info "$deb" && echo "ok: lintian reports no error"
  ;;
*)
  echo "usage: deb.sh build|contents|runs|lintian ..." >&2
  exit 2
  ;;
esac
