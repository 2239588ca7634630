#!/usr/bin/env bash
# The Debian package as a user meets it: installs build/packages/quendel_*.deb
# with apt-get, runs the installed programs from /usr (quendel-server builds
# and serves a catalogue from the shipped demo manifests, quendel-cli
# synchronises in Czech and installs onto a card folder, finds the device
# emulator by name, quendel-wizard starts offscreen), then removes the package
# and checks that nothing of it is left. Needs root (skipped otherwise) and a
# machine where the package is not installed already (skipped otherwise).
# tools/package.sh makes the package; tools/test.sh runs both.
#   BUILD_DIR=...  another build folder
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}

if [ "$(id -u)" -ne 0 ]; then
    echo "installed package: skipped: installing a package needs root"
    exit 0
fi
if dpkg-query -W -f='${Status}' quendel 2>/dev/null | grep -q "install ok installed"; then
    echo "installed package: skipped: quendel is installed on this machine, and the test would remove it"
    exit 0
fi
debs=("$build_dir"/packages/quendel_*.deb)
deb=${debs[0]}
if [ ! -f "$deb" ]; then
    echo "installed package: no package in $build_dir/packages; run tools/package.sh" >&2
    exit 1
fi

scratch=$(mktemp -d)
server_pid=
finish() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    if dpkg-query -W -f='${Status}' quendel 2>/dev/null | grep -q "installed"; then
        DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq quendel >/dev/null 2>&1 || true
    fi
    rm -rf "$scratch"
}
trap finish EXIT

failures=0
last=
status=0
show() { # show FILE...: the outputs that a failed step is about
    for file in "$@"; do
        echo "--- $file" >&2
        cat "$file" >&2 || true
    done
}
run() { # run NAME COMMAND...: NAME.out and NAME.err get its outputs, $status its status
    local name=$1
    shift
    last=$name
    status=0
    "$@" >"$name.out" 2>"$name.err" || status=$?
}
expect() { # expect DESCRIPTION COMMAND...: one check; a failed one shows the last run's outputs
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
        return
    fi
    echo "FAILED: $what" >&2
    if [ -n "$last" ]; then show "$last.out" "$last.err"; fi
    failures=$((failures + 1))
}
contains() { grep -qF -- "$2" "$1"; }

echo "installed package: apt-get install $deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" \
    >"$scratch/apt-install.log" 2>&1 || {
    show "$scratch/apt-install.log"
    echo "installed package: apt-get could not install $deb" >&2
    exit 1
}

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for program in quendel-wizard quendel-cli quendel-server; do
    expect "$program is /usr/bin/$program" test "$(command -v "$program")" = "/usr/bin/$program"
done

# Every program works in folders of this test only.
export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
unset QND_CARD_DIRS QND_RAPI_LIBRARY QND_DEVICE_DIR
work="$XDG_DATA_HOME/Trevandor Car Wizard"
cd "$scratch"

# The shipped demo catalogue is what the installed builder makes of the
# shipped manifests.
run demo-content quendel-server demo-content /usr/share/quendel/demo/packages packages
expect "quendel-server demo-content" test "$status" -eq 0
run demo-build quendel-server build packages demo-site --base-url http://127.0.0.1:8642/
expect "the shipped demo catalogue matches its manifests" diff -r demo-site /usr/share/quendel/demo/site

# A catalogue for a free port: the server picks the port, and the catalogue
# is built again for it while the server serves the folder.
quendel-server build packages site --base-url http://127.0.0.1:1/ >/dev/null
quendel-server serve site --port 0 >server.out 2>server.err &
server_pid=$!
for _ in $(seq 1 100); do
    if grep -q "^Listening on" server.out || ! kill -0 "$server_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
url=$(sed -n 's/^Listening on //p' server.out)
if [ -z "$url" ]; then
    show server.out server.err
    echo "installed package: quendel-server did not start" >&2
    exit 1
fi
quendel-server build packages site --base-url "$url" >/dev/null

mkdir -p card
card=$scratch/card
cli() { quendel-cli --server "$url" --card "$card" --lang 1029 "$@"; }
run sync cli sync
expect "quendel-cli sync" test "$status" -eq 0
# The Czech catalogue comes only when the Czech translation file was found.
run list cli list
expect "quendel-cli list shows the Czech catalogue" contains list.out "Česká republika"
expect "the catalogue was asked for in Czech" contains server.out "lang=1029"
run install cli install map-cz
expect "quendel-cli install map-cz" test "$status" -eq 0
expect "the map is on the card" test -s "$card/Trevandor Car Navigation/maps/cz.qmp"
expect "the installed package.dat is on the card" \
    cmp -s /usr/share/quendel/package.dat "$card/Trevandor Car Navigation/package.dat"
expect "quendel-cli works in the data home" test -f "$work/quendel-cli.ini"

# The device emulator is found by name in the private library folder.
mkdir -p "navigator/Storage Card"
run targets env QND_RAPI_LIBRARY=libqnd_device_emulator.so QND_DEVICE_DIR="$scratch/navigator" quendel-cli targets
expect "quendel-cli reaches the emulated navigator" contains targets.out $'device\t\\Storage Card'

# The wizard starts and waits for the user; it is stopped after a few
# seconds. Its log on standard error shows how far it came.
printf '[LOG]\nStdErr.Info = MelcoraWizard\n' >"$work/quendel-wizard.ini"
run wizard env QT_QPA_PLATFORM=offscreen timeout 4 quendel-wizard
expect "quendel-wizard runs until it is stopped" test "$status" -eq 124
expect "quendel-wizard opens its main dialog" contains wizard.err "Starting the main dialog"
expect "quendel-wizard works in the data home" contains wizard.err "Wizard using directory: '$work/'"
expect "nothing was written beside the installed programs" test ! -e /usr/bin/inst_data

kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=
run remove env DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq quendel
expect "apt-get removes the package" test -z "$(dpkg-query -W -f='${Status}' quendel 2>/dev/null)"
for left in /usr/bin/quendel-wizard /usr/bin/quendel-cli /usr/bin/quendel-server /usr/share/quendel \
    "/usr/lib/$multiarch/quendel" /usr/share/doc/quendel; do
    expect "$left is gone" test ! -e "$left"
done

if ((failures)); then
    echo "installed package: $failures checks failed" >&2
    exit 1
fi
echo "installed package: installs, runs from /usr and removes cleanly"
