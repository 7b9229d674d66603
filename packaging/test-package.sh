#!/usr/bin/env bash
# Builds the Debian package of BUILD with cpack, unpacks it into a scratch root under WORK and
# checks it there: the layout, no path into the build tree, a Depends that names the package
# of every shared library the programs load, and installed programs that answer --help (with
# a manual page each) and accept every installed example station with --check-config.
# Exits 77 (skipped) when the Debian tools it needs are missing.
#
#   test-package.sh BUILD WORK
set -uo pipefail
build=$1 work=$2

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg readelf ldd; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool not found (Debian packages cmake, dpkg-dev, binutils): skipped"
    exit 77
  fi
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
debs=("$work"/talvane_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "cpack made no single talvane_*.deb:"
  ls "$work"
  exit 1
fi
deb=${debs[0]}
root=$work/root
dpkg-deb -x "$deb" "$root" || exit 1
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

for f in usr/bin/talvane usr/bin/talvane-ctl usr/bin/talvane-peer usr/bin/talvane-debugview \
  usr/share/talvane/examples/TalvaneSim.txt \
  usr/share/doc/talvane/README.md usr/share/doc/talvane/operators-guide.md \
  usr/share/doc/talvane/control-file-keywords.md usr/share/doc/talvane/operations.md \
  usr/share/doc/talvane/examples/99-talvane.rules \
  usr/lib/systemd/system/talvane.service usr/lib/systemd/user/talvane.service \
  usr/lib/sysusers.d/talvane.conf; do
  [ -e "$root/$f" ] || fail "/$f is not in the package"
done
for unit in "$root"/usr/lib/systemd/*/talvane.service; do
  grep -q '^ExecStart=/usr/bin/talvane ' "$unit" || fail "${unit#"$root"}: ExecStart is not /usr/bin/talvane"
done
if grep -rlF "$build" "$root" >/dev/null; then
  fail "files name the build tree $build: $(grep -rlF "$build" "$root" | sed "s|^$root||" | tr '\n' ' ')"
fi

# The package of a library that ldd resolved; dpkg knows some paths only with or without /usr.
owner() {
  local p
  for p in "$1" "$(realpath "$1")" "/usr$1" "${1#/usr}"; do
    dpkg -S "$p" 2>/dev/null | head -n1 | cut -d: -f1 && return 0
  done
  return 1
}
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for bin in "$root"/usr/bin/*; do
  name=$(basename "$bin")
  readelf -d "$bin" | grep -Eq '\((RPATH|RUNPATH)\)' && fail "$name carries a library search path"
  resolved=$(ldd "$bin")
  for soname in $(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v s="$soname" '$1 == s && $2 == "=>" { print $3 }' <<<"$resolved")
    if [ -z "$path" ] || [ "$path" = "not" ]; then
      fail "$name: $soname is not found on this machine"
      continue
    fi
    package=$(owner "$path") || {
      fail "$name: no package owns $path"
      continue
    }
    awk -v RS=", " -v p="$package" '$1 == p { found = 1 } END { exit !found }' <<<"$depends" ||
      fail "$name loads $soname, but Depends lacks $package"
  done
done

export TALVANE_IPC_NAMESPACE="package-test.$$"
for bin in "$root"/usr/bin/*; do
  name=$(basename "$bin")
  if ! out=$("$bin" --help 2>&1) || [[ "$out" != "Usage: $name "* ]]; then
    fail "$name --help: $out"
  fi
  [ -f "$root/usr/share/man/man1/$name.1.gz" ] || fail "$name has no manual page"
done
checked=0
for station in "$root"/usr/share/talvane/examples/*/; do
  if ! out=$(cd "$station" && "$root/usr/bin/talvane" --check-config 2>&1); then
    fail "talvane --check-config refuses the installed ${station#"$root"}:"
    echo "$out"
  fi
  checked=$((checked + 1))
done
[ $checked -gt 0 ] || fail "no example station is installed"
echo "--check-config accepted $checked installed example stations"
exit $((failures > 0))
