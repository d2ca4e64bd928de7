#!/bin/sh
# lintian.sh DIR: lintian on the package in DIR. Errors fail; warnings are listed.
set -eu
set -- "$1"/bosstimer_*_amd64.deb
lintian --fail-on error --tag-display-limit 0 --display-info "$1"
