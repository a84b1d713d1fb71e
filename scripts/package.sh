#!/usr/bin/env bash
# Makes the Debian package BUILD_DIR/sonoquill_VERSION_amd64.deb from the
# project's own install rules (CPack's DEB generator, dependencies from
# dpkg-shlibdeps), then reports what lintian says of it.
# Usage: scripts/package.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$build"
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls -t "$build"/sonoquill_*_amd64.deb | head -1)"
echo "$deb"
if command -v lintian >/dev/null; then
    lintian --no-tag-display-limit "$deb" || true
fi
