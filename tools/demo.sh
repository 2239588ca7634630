#!/usr/bin/env bash
# Installs what is needed, builds, and starts the installer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
exec build/bin/quendel-wizard "$@"
