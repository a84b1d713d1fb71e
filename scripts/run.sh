#!/usr/bin/env bash
# Installs what is needed, builds Sonoquill and starts it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build"
exec "$here/build/bin/sonoq" "$@"
