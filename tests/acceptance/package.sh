#!/usr/bin/env bash
# The Debian package works as installed: it lists every file of the layout,
# and its unpacked sonoq-cli (with the unpacked tool folder beside it) tests
# audio files and creates a torrent. Usage: package.sh BUILD_DIR
set -euo pipefail
build="$1"
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls -t "$build"/sonoquill_*_amd64.deb | head -1)"
listing="$(dpkg-deb -c "$deb")"
for path in ./usr/bin/sonoq ./usr/bin/sonoq-cli ./usr/bin/sonoq-shell ./usr/lib/sonoquill/sonoq \
            ./usr/lib/sonoquill/sonoq-cli ./usr/lib/sonoquill/sonoq-shell ./usr/lib/sonoquill/sonoq.tasks \
            ./usr/lib/sonoquill/3rdParty/shntool ./usr/lib/sonoquill/3rdParty/shorten ./usr/lib/sonoquill/3rdParty/mac \
            ./usr/lib/sonoquill/3rdParty/auCDtect ./usr/lib/sonoquill/3rdParty/flac ./usr/lib/sonoquill/3rdParty/sox \
            ./usr/lib/sonoquill/Manual/index.html ./usr/share/applications/sonoquill.desktop \
            ./usr/share/icons/hicolor/scalable/apps/sonoquill.svg ./usr/share/man/man1/sonoq-cli.1.gz \
            ./usr/share/doc/sonoquill/copyright; do
    grep -q " $path\( \|$\)" <<<"$listing" || { echo "missing from the package: $path" >&2; exit 1; }
done
# The tool links point to the installed system's tools, not into the build.
grep -q "3rdParty/flac -> ../../../bin/flac" <<<"$listing" || { echo "flac link does not lead to /usr/bin/flac" >&2; exit 1; }
depends="$(dpkg-deb -f "$deb" Depends)"
for dep in libqt6core6 flac wavpack sox libtag1v5; do
    grep -q "$dep" <<<"$depends" || { echo "Depends lacks $dep: $depends" >&2; exit 1; }
done
# apt shows a continuation line that starts with two blanks as a preformatted block.
description="$(dpkg-deb -f "$deb" Description)"
if grep -q '^  ' <<<"$description"; then
    echo "description lines start with two blanks:" >&2; echo "$description" >&2; exit 1
fi
[ "$(wc -l <<<"$description")" -gt 2 ] || { echo "description has no long part: $description" >&2; exit 1; }
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
# The tool links lead to /usr/bin of the installed system: give the unpacked
# tree the system's tools there.
for link in "$root"/usr/lib/sonoquill/3rdParty/*; do
    if [ -L "$link" ]; then
        name="$(basename "$(readlink "$link")")"
        [ -e "$root/usr/bin/$name" ] || ln -s "/usr/bin/$name" "$root/usr/bin/$name"
    fi
done
# File managers must not make us the handler of every folder.
mime="$(grep '^MimeType=' "$root/usr/share/applications/sonoquill.desktop")"
grep -q 'audio/flac' <<<"$mime" && ! grep -q 'inode/directory' <<<"$mime" \
    || { echo "desktop file claims: $mime" >&2; exit 1; }
cli="$root/usr/lib/sonoquill/sonoq-cli"
data="$root/data"
mkdir -p "$data/album"
cp "$SONOQ_FIXTURES/good.flac" "$SONOQ_FIXTURES/lossless.wv" "$SONOQ_FIXTURES/good.shn" "$data/"
cp "$SONOQ_FIXTURES/good.flac" "$data/album/01.flac"
"$cli" test "$data" | tee "$root/test.txt"
grep -q "Total: 4  Processed: 4  Passed: 4" "$root/test.txt"
"$cli" torrent create "$data/album/" -o "$root/album.torrent" >/dev/null
"$cli" torrent check "$root/album.torrent" "$data/album/" | tail -1 | grep -q "No errors occurred."
echo "package ok: $(basename "$deb")"
