#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing, quietly),
# then configures and builds everything into build/ (programs in build/bin).
#   BUILD_DIR=...          another build folder
#   CMAKE_ARGS=...         extra configure arguments (for example -DQND_SANITIZE=thread)
#   QND_BUILD_TARGETS=...  build only these targets (for example "installable":
#                          the programs with their data, without tests)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config git
    libgtest-dev libgmock-dev
    libsqlite3-dev sqlite3 libcurl4-openssl-dev curl ca-certificates libexpat1-dev libtinyxml-dev
    libboost-dev libboost-iostreams-dev zlib1g-dev libssl-dev openssl libicu-dev
    libcpp-httplib-dev libstb-dev
    qt6-base-dev qt6-translations-l10n fonts-dejavu-core
    xvfb openbox xdotool x11-utils
    # The accessibility test: a session bus, the accessibility bus on it, and
    # the client screen readers use to read it.
    dbus-daemon at-spi2-core python3-pyatspi
    gpsbabel
    clang clang-format libclang-rt-14-dev lld llvm
    librsvg2-bin desktop-file-utils appstream lintian
    nginx-light
    # Real card file systems for the tests, mounted through FUSE.
    exfatprogs exfat-fuse dosfstools fusefat
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build_dir=${BUILD_DIR:-build}
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -G Ninja ${CMAKE_ARGS:-} >/dev/null
targets=()
if [ -n "${QND_BUILD_TARGETS:-}" ]; then
    # shellcheck disable=SC2206
    targets=(--target ${QND_BUILD_TARGETS})
fi
cmake --build "$build_dir" "${targets[@]}" -- -j"$(nproc)"
