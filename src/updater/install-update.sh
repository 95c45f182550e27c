#!/bin/sh
# Installs a downloaded Verdane package as root. Packages install this file as
# /usr/lib/verdane/install-update together with the polkit action
# com.tonapp.verdane.install-update.policy, so that the updater's
# `pkexec /usr/lib/verdane/install-update deb|rpm FILE` asks
# "Enter your password to install the update:".
set -eu

fail() {
  echo "install-update: $*" >&2
  exit 2
}

[ "$#" -eq 2 ] || fail "usage: install-update deb|rpm /absolute/path/to/package"
format=$1
package=$2
case "$package" in /*) ;; *) fail "absolute path expected: $package" ;; esac
[ -f "$package" ] || fail "no such file: $package"

# Only Verdane itself may be installed this way.
case "$format" in
  deb)
    [ "$(dpkg-deb --field "$package" Package)" = verdane ] || fail "not a verdane package: $package"
    exec dpkg --install -- "$package"
    ;;
  rpm)
    [ "$(rpm --query --package --queryformat '%{NAME}' "$package")" = verdane ] || fail "not a verdane package: $package"
    exec rpm --upgrade --replacepkgs -- "$package"
    ;;
  *) fail "unknown package format: $format" ;;
esac
