#!/usr/bin/env bash
# Builds the .deb of a build folder (normally a release build, see README
# "Releases"): the executable, its privileged install helper and polkit
# action, the desktop entry, icons and AppStream metainfo; dependencies come
# from the shared libraries (dpkg-shlibdeps). Checked with lintian.
#   bash scripts/package-deb.sh [BUILD_DIR [OUT_DIR]]     (default out/release, out/packages)
# VERDANE_SKIP_LINTIAN=1 skips the lintian check.
# Prints the path of the .deb on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build_dir=$(realpath "${1:-out/release}")
out_dir=$(realpath -m "${2:-out/packages}")

nice -n 10 cmake --build "$build_dir" --target verdane verdane-install-update -j"$(nproc)" >/dev/null
version=$("$build_dir/verdane" --version | awk '{print $2}')
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/verdane_${version}_${arch}"

strip_into() {  # FILE TARGET
  install -D -m 0755 "$1" "$2"
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$2"
}
strip_into "$build_dir/verdane" "$root/usr/bin/verdane"
strip_into "$build_dir/verdane-install-update" "$root/usr/lib/verdane/install-update"
install -D -m 0644 packaging/com.tonapp.verdane.install-update.policy \
  "$root/usr/share/polkit-1/actions/com.tonapp.verdane.install-update.policy"
install -D -m 0644 packaging/com.tonapp.verdane.desktop "$root/usr/share/applications/com.tonapp.verdane.desktop"
for icon in packaging/icons/*/com.tonapp.verdane.png; do
  size=$(basename "$(dirname "$icon")")
  install -D -m 0644 "$icon" "$root/usr/share/icons/hicolor/$size/apps/com.tonapp.verdane.png"
done
install -d "$root/usr/share/metainfo"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u +%F)/" packaging/com.tonapp.verdane.metainfo.xml \
  > "$root/usr/share/metainfo/com.tonapp.verdane.metainfo.xml"
chmod 0644 "$root/usr/share/metainfo/com.tonapp.verdane.metainfo.xml"
install -D -m 0644 packaging/copyright "$root/usr/share/doc/verdane/copyright"
printf 'verdane (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- Verdane <releases@verdane.invalid>  %s\n' \
  "$version" "$version" "$(date -u -R)" | gzip -9n > "$root/usr/share/doc/verdane/changelog.gz"
chmod 0644 "$root/usr/share/doc/verdane/changelog.gz"

# dpkg-shlibdeps reads a debian/control of a source package.
mkdir -p "$work/src/debian"
printf 'Source: verdane\n\nPackage: verdane\nArchitecture: any\n' > "$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O -e"$root/usr/bin/verdane" -e"$root/usr/lib/verdane/install-update" \
  2>/dev/null | sed -n 's/^shlibs:Depends=//p')

mkdir -p "$root/DEBIAN"
cat > "$root/DEBIAN/control" <<CONTROL
Package: verdane
Version: $version
Architecture: $arch
Maintainer: Verdane <releases@verdane.invalid>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Recommends: pkexec, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav
Section: misc
Priority: optional
Homepage: https://verdane.invalid/
Description: multiplayer farming and building game
 Verdane is a small multiplayer 2D farming and building game seen from
 above: harvest, build, craft, cook, trade with other players, take a job
 and follow quests under a shared day and night. It updates itself from
 signed packages.
CONTROL

mkdir -p "$out_dir"
deb="$out_dir/verdane_${version}_${arch}.deb"
# Tests ask for a quicker compression (VERDANE_DEB_COMPRESSION=gzip VERDANE_DEB_LEVEL=1).
dpkg-deb --root-owner-group -Z"${VERDANE_DEB_COMPRESSION:-xz}" ${VERDANE_DEB_LEVEL:+-z"$VERDANE_DEB_LEVEL"} \
  --build "$root" "$deb" >/dev/null
if [ -z "${VERDANE_SKIP_LINTIAN:-}" ] && command -v lintian >/dev/null; then
  lintian --fail-on error --suppress-tags no-manual-page "$deb" >&2
fi
echo "$deb"
