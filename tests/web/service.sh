#!/bin/sh
# service.sh ROOT: bosstimer-web's systemd service as the package installs it (ROOT: the package
# unpacked) is one systemd reads without a complaint, starts the relay the package installs,
# and stays confined: an exposure of 2.0 or less by systemd-analyze security (10: none at all).
set -eu
root=$(cd "$1" && pwd)
unit=$root/usr/lib/systemd/system/bosstimer-web.service
[ -f "$unit" ] || { echo "service.sh: no $unit" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# systemd-analyze checks that the program is there: the package's, where it is unpacked.
sed "s|^ExecStart=/usr/bin/bosstimer-web |ExecStart=$root/usr/bin/bosstimer-web |" "$unit" \
    >"$dir/bosstimer-web.service"
grep -q "^ExecStart=$root/usr/bin/bosstimer-web " "$dir/bosstimer-web.service" ||
    { echo "service.sh: ExecStart does not start /usr/bin/bosstimer-web" >&2; exit 1; }
if ! out=$(systemd-analyze verify --man=no "$dir/bosstimer-web.service" 2>&1) || [ -n "$out" ]; then
    echo "service.sh: systemd-analyze verify:" >&2
    printf '%s\n' "$out" >&2
    exit 1
fi
if ! systemd-analyze security --offline=yes --threshold=20 "$dir/bosstimer-web.service"; then
    echo "service.sh: the service's exposure is above 2.0" >&2
    exit 1
fi
