#!/bin/sh
# package.sh CPACK CONFIG DIR: builds the Debian package of the build that CONFIG belongs to
# into DIR and unpacks it into DIR/root, as dpkg would install it into /.
set -eu
cpack=$1 config=$2 dir=$3
rm -rf "$dir"
mkdir -p "$dir"
if ! "$cpack" -G DEB --config "$config" -B "$dir" >"$dir/cpack.log" 2>&1; then
    cat "$dir/cpack.log"
    exit 1
fi
set -- "$dir"/bosstimer_*_amd64.deb
[ -f "$1" ] || { echo "package.sh: no bosstimer_<version>_amd64.deb in $dir" >&2; ls "$dir" >&2; exit 1; }
echo "package.sh: $1"
dpkg-deb --info "$1"
dpkg-deb -x "$1" "$dir/root"
