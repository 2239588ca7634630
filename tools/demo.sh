#!/usr/bin/env bash
# The whole product on its demo content: installs what is needed and builds
# the programs with their data, without the tests (tools/setup.sh), serves the demo catalogue on loopback at the installer's
# default address (http://127.0.0.1:8642/), prepares a demo memory card
# folder and an emulated navigator, and starts the installer on them. Without
# a display ($DISPLAY and $WAYLAND_DISPLAY unset) it runs the same flow
# through quendel-cli instead: sync, list, install, remove, the recorded
# tracks, and says what it did.
#   QND_DEMO_DIR=...     where the card, the navigator and the working folder live
#                        (default build/demo/run; left in place for a look afterwards)
#   QND_DEMO_NO_SETUP=1  skip tools/setup.sh (already built)
# Arguments go to the installer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ -z "${QND_DEMO_NO_SETUP:-}" ]; then
    QND_BUILD_TARGETS=installable tools/setup.sh
fi

bin=$root/build/bin
site=$root/build/demo/site
demo=${QND_DEMO_DIR:-$root/build/demo/run}
card=$demo/card
navigator=$demo/navigator
work=$demo/work
port=8642

display=${DISPLAY:-}${WAYLAND_DISPLAY:-}
programs=(quendel-server quendel-cli libqnd_device_emulator.so)
if [ -n "$display" ]; then
    programs+=(quendel-wizard)
fi
for program in "${programs[@]}"; do
    if [ ! -e "$bin/$program" ]; then
        echo "demo: $bin/$program is missing; run tools/setup.sh" >&2
        exit 1
    fi
done
if [ ! -f "$site/updates.xml" ]; then
    echo "demo: the demo catalogue $site is missing; run tools/setup.sh" >&2
    exit 1
fi

# A fresh card and navigator on every run: the demo starts from nothing.
rm -rf "$card" "$navigator" "$work" "$demo/exported-tracks"
mkdir -p "$card" "$navigator/Storage Card" "$navigator/Windows" "$work"

server_log=$demo/server.log
"$bin/quendel-server" serve "$site" --host 127.0.0.1 --port "$port" >"$server_log" 2>&1 &
server_pid=$!
stop_server() {
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
}
trap stop_server EXIT

for _ in $(seq 1 100); do
    if grep -q "^Listening on" "$server_log"; then
        break
    fi
    if ! kill -0 "$server_pid" 2>/dev/null; then
        echo "demo: quendel-server did not start (is port $port taken?):" >&2
        cat "$server_log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -q "^Listening on" "$server_log"; then
    echo "demo: quendel-server did not answer within 10 s" >&2
    exit 1
fi
echo "demo: $(head -n 1 "$server_log") serving $site (requests logged to $server_log)"

# The card folder is listed among the memory cards, and the device link is
# the emulator with the navigator's file system in $navigator.
export QND_CARD_DIRS=$card
export QND_RAPI_LIBRARY=$bin/libqnd_device_emulator.so
export QND_DEVICE_DIR=$navigator
echo "demo: memory card $card, emulated navigator $navigator (storage \"\\Storage Card\")"

# The navigator has recorded two tracks, and the card carries them too (the
# tracks page lists them; they come from the GPX files in data/demo/tracks).
tracks=(data/demo/tracks/*.gpx)
"$bin/quendel-cli" --work-dir "$work" --card "$card" tracks add "${tracks[@]}" >/dev/null
"$bin/quendel-cli" --work-dir "$work" --device '\Storage Card' tracks add "${tracks[@]}" >/dev/null
echo "demo: two recorded tracks on the card and on the navigator"

if [ -n "$display" ]; then
    echo "demo: starting the installer; choose the memory card or the device in its wizard"
    status=0
    "$bin/quendel-wizard" "$@" || status=$?
    exit "$status"
fi

echo "demo: no display; the same flow through quendel-cli on the memory card"
cli=("$bin/quendel-cli" --work-dir "$work" --card "$card")
step() {
    echo
    echo "\$ quendel-cli $*"
    "${cli[@]}" "$@"
}
step targets
step sync
step list
step install map-cz voice-en-emma
step list --installed
step remove voice-en-emma
step list --installed
step tracks list
step tracks export --all "$demo/exported-tracks" --format kml
echo
echo "demo: the card now holds:"
(cd "$card" && find . -type f | sort | sed 's/^\.\//  /')
echo "demo: done; the server stops now"
