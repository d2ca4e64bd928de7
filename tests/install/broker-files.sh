#!/bin/sh
# broker-files.sh SOURCE PACKAGE PREFIX: what a clan's admin needs for the clan's broker is
# installed, both by the Debian package (built and unpacked into PACKAGE/root by package.sh)
# and by `cmake --install` into PREFIX (prefix.sh): the guide as share/doc/bosstimer/
# clan-broker.md and every file of docs/mosquitto in share/doc/bosstimer/examples/mosquitto/,
# each the very file of the source tree, the scripts runnable and the rest plain (0644), owned
# by root in the package, and nothing there that the source tree does not have. The installed
# make-clan-certificates makes certificates.
set -eu
src=$1 package=$2 prefix=$3
failed=0
fail() {
    echo "broker-files.sh: $*" >&2
    failed=1
}

set -- "$package"/bosstimer_*_amd64.deb
[ -f "$1" ] || { echo "broker-files.sh: no package in $package" >&2; exit 1; }
listing=$(dpkg-deb -c "$1")

mode_of() {
    case $1 in
        make-clan-certificates | letsencrypt-deploy-hook) echo 755 ;;
        *) echo 644 ;;
    esac
}

for tree in "$package/root/usr" "$prefix"; do
    docs=$tree/share/doc/bosstimer
    examples=$docs/examples/mosquitto
    cmp -s "$src/docs/clan-broker.md" "$docs/clan-broker.md" ||
        fail "$docs/clan-broker.md is not docs/clan-broker.md"
    for file in "$src"/docs/mosquitto/*; do
        name=${file##*/}
        installed=$examples/$name
        if [ ! -f "$installed" ]; then
            fail "$installed is missing"
            continue
        fi
        cmp -s "$file" "$installed" || fail "$installed is not docs/mosquitto/$name"
        mode=$(stat -c %a "$installed")
        [ "$mode" = "$(mode_of "$name")" ] || fail "$installed: mode $mode, not $(mode_of "$name")"
    done
    for installed in "$examples"/*; do
        [ -e "$src/docs/mosquitto/${installed##*/}" ] ||
            fail "$installed is not in docs/mosquitto"
    done
    made=$(mktemp -d)
    if "$examples/make-clan-certificates" --dir "$made/keys" clan.example.org >"$made/out" 2>&1 &&
        openssl verify -CAfile "$made/keys/ca.crt" "$made/keys/server.crt" >/dev/null 2>&1; then
        :
    else
        fail "$examples/make-clan-certificates made no certificate:"
        cat "$made/out" >&2
    fi
    rm -rf "$made"
done

# In the package itself, as dpkg will install them: root's, with those modes.
for file in "$src"/docs/mosquitto/*; do
    name=${file##*/}
    case $(mode_of "$name") in
        755) perms=-rwxr-xr-x ;;
        *) perms=-rw-r--r-- ;;
    esac
    printf '%s\n' "$listing" |
        grep -q -E "^$perms root/root +[0-9]+ [0-9-]+ [0-9:]+ \./usr/share/doc/bosstimer/examples/mosquitto/$name\$" ||
        fail "the package does not hold usr/share/doc/bosstimer/examples/mosquitto/$name as $perms root/root"
done

[ "$failed" -eq 0 ] && echo "broker-files.sh: the guide and $(ls "$src"/docs/mosquitto | wc -l) broker files in both trees"
exit "$failed"
