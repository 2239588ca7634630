#!/usr/bin/env bash
# Packs the normal build (build/) into a Debian package,
# build/packages/quendel_<version>_<arch>.deb, and checks it: its desktop
# entry with desktop-file-validate, its AppStream metadata with appstreamcli,
# the files every installation needs, and the whole package with lintian
# (errors fail it). Installs what is needed and brings the build up to date
# first (tools/setup.sh, the programs with their data only).
#   QND_PACKAGE_NO_SETUP=1  pack the build as it is (the test command, which
#                           has just built it)
#   BUILD_DIR=...           another build folder
# Install the package with: apt install ./build/packages/quendel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}

if [ -z "${QND_PACKAGE_NO_SETUP:-}" ]; then
    QND_BUILD_TARGETS=installable tools/setup.sh
fi
if [ ! -f "$build_dir/CPackConfig.cmake" ]; then
    echo "package: $build_dir is not configured; run tools/setup.sh" >&2
    exit 1
fi

packages=$build_dir/packages
rm -f "$packages"/quendel_*.deb
cpack --config "$build_dir/CPackConfig.cmake" >"$build_dir/cpack.log" 2>&1 || {
    cat "$build_dir/cpack.log" >&2
    echo "package: cpack failed" >&2
    exit 1
}
debs=("$packages"/quendel_*.deb)
deb=${debs[0]}
if [ ! -f "$deb" ]; then
    echo "package: cpack wrote no package into $packages" >&2
    exit 1
fi

# The checks look at the package's own files, as they will be installed.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
content=$scratch/content
dpkg-deb -x "$deb" "$content"
failed=0
fail() {
    echo "package: $*" >&2
    failed=1
}

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
required=(
    usr/bin/quendel-wizard usr/bin/quendel-cli usr/bin/quendel-server
    "usr/lib/$multiarch/quendel/libqnd_device_emulator.so" "usr/lib/$multiarch/quendel/qnd-agent"
    usr/share/quendel/package.dat usr/share/quendel/locales/english.xml
    usr/share/quendel/demo/site/updates.xml usr/share/quendel/demo/packages/groups.ini
    usr/share/applications/quendel-wizard.desktop
    usr/share/icons/hicolor/scalable/apps/quendel-wizard.svg
    usr/share/icons/hicolor/48x48/apps/quendel-wizard.png
    usr/share/icons/hicolor/128x128/apps/quendel-wizard.png
    usr/share/man/man1/quendel-wizard.1.gz usr/share/man/man1/quendel-cli.1.gz
    usr/share/man/man1/quendel-server.1.gz
    usr/share/doc/quendel/copyright usr/share/doc/quendel/changelog.gz
)
for file in "${required[@]}"; do
    if [ ! -f "$content/$file" ]; then
        fail "/$file is missing from the package"
    fi
done
if [ ! -f "$content/usr/share/icons/hicolor/48x48/apps/quendel-wizard.png" ]; then
    echo "package: the icons are rendered by rsvg-convert (librsvg2-bin); tools/setup.sh installs it" >&2
fi

for desktop in "$content"/usr/share/applications/*.desktop; do
    desktop-file-validate "$desktop" || fail "desktop-file-validate refused ${desktop#"$content"}"
done
metainfo=("$content"/usr/share/metainfo/*.metainfo.xml)
if [ ! -f "${metainfo[0]}" ]; then
    fail "the package has no AppStream metadata"
fi
for file in "${metainfo[@]}"; do
    appstreamcli validate --no-net --no-color "$file" >"$scratch/appstream.log" 2>&1 \
        || { cat "$scratch/appstream.log" >&2; fail "appstreamcli refused ${file#"$content"}"; }
done

if command -v lintian >/dev/null; then
    # Errors fail the package; warnings and notes are shown for a look.
    status=0
    lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
    grep -v "^running with root privileges" "$scratch/lintian.log" || true
    ((status == 0)) || fail "lintian found errors"
else
    echo "package: lintian is not installed; its checks are skipped"
fi

if ((failed)); then
    exit 1
fi
echo "package: $deb"
