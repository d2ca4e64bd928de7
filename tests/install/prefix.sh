#!/bin/sh
# prefix.sh CMAKE BUILD DIR: installs the build into the prefix DIR, as `cmake --install BUILD
# --prefix DIR` does for a user, into an empty DIR.
set -eu
cmake=$1 build=$2 dir=$3
rm -rf "$dir"
"$cmake" --install "$build" --prefix "$dir" >/dev/null
