#!/bin/sh
# lintian.sh DIR: lintian on the package in DIR. Every error and every warning fails, except the
# lines of the override list below; information tags are only listed.
set -eu
set -- "$1"/bosstimer_*_amd64.deb

# The override list: lines of lintian's output that may stand, exactly as lintian prints them,
# each under a comment that says why. Empty: nothing needs one.
overrides=$(sed -e '/^#/d' -e '/^$/d' <<'LIST'
LIST
)

if ! out=$(lintian --fail-on none --tag-display-limit 0 --display-info "$1" 2>&1); then
    printf '%s\n' "$out"
    echo "lintian.sh: lintian did not run through" >&2
    exit 1
fi
printf '%s\n' "$out"
left=$(printf '%s\n' "$out" | grep -E '^[EW]: ' | grep -v -x -F -e "${overrides:-}" || true)
if [ -n "$left" ]; then
    echo "lintian.sh: errors and warnings without an override:" >&2
    printf '%s\n' "$left" >&2
    exit 1
fi
