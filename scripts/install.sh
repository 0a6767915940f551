#!/usr/bin/env bash
# Installs a build into the user-writable layout the updater switches between:
#   PREFIX/lib/ambrelle/VERSION/{bin,lib,share/ambrelle}
#   PREFIX/lib/ambrelle/current -> VERSION
#   PREFIX/bin/ambrelle -> ../lib/ambrelle/current/bin/ambrelle
#   PREFIX/share/applications/ambrelle.desktop (Exec through current)
# Usage: scripts/install.sh [BUILD_DIR]   (PREFIX defaults to ~/.local)
# VERSION overrides the version written into the bundle properties; FEED_URL and FEED_KEY
# (base64 Ed25519 public key) set the feed the installed copy checks.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
PREFIX="${PREFIX:-$HOME/.local}"
STAGE_ONLY="${STAGE_ONLY:-}"   # set to a folder: write one version folder there and stop
VERSION="${VERSION:-$(python3 -c 'import json,sys; print(json.load(open("resources/app.json"))["CFBundleShortVersionString"])')}"
case "$VERSION" in ''|.*|*/*|*..*) echo "install: bad version '$VERSION'" >&2; exit 2;; esac

for f in "$BUILD/ambrelle" "$BUILD/ambrelle-relaunch"; do
  [ -x "$f" ] || { echo "install: $f is missing; build first" >&2; exit 1; }
done

make_version_folder() {
  local dest="$1"
  rm -rf "$dest"
  mkdir -p "$dest/bin" "$dest/lib" "$dest/share/ambrelle"
  install -m 0755 "$BUILD/ambrelle" "$BUILD/ambrelle-relaunch" "$dest/bin/"
  if [ -d "$BUILD/webext" ]; then cp -a "$BUILD/webext/." "$dest/lib/"; fi
  # The web view looks for its extension beside the executable.
  ln -s ../lib "$dest/bin/webext"
  cp -a resources/. "$dest/share/ambrelle/"
  VERSION="$VERSION" FEED_URL="${FEED_URL:-}" FEED_KEY="${FEED_KEY:-}" python3 - "$dest/share/ambrelle/app.json" <<'PY'
import json, os, sys
path = sys.argv[1]
props = json.load(open(path))
props["CFBundleShortVersionString"] = os.environ["VERSION"]
if os.environ.get("FEED_URL"): props["appFeedURL"] = os.environ["FEED_URL"]
if os.environ.get("FEED_KEY"): props["appFeedPublicKey"] = os.environ["FEED_KEY"]
with open(path + ".new", "w") as f: json.dump(props, f, indent=2, sort_keys=True)
os.replace(path + ".new", path)
PY
}

if [ -n "$STAGE_ONLY" ]; then
  make_version_folder "$STAGE_ONLY"
  exit 0
fi

LIB="$PREFIX/lib/ambrelle"
mkdir -p "$LIB" "$PREFIX/bin" "$PREFIX/share/applications"
if [ "$(readlink "$LIB/current" 2>/dev/null || true)" = "$VERSION" ]; then
  echo "install: $VERSION is the current version; choose another VERSION" >&2
  exit 1
fi
make_version_folder "$LIB/.staging-$VERSION"
rm -rf "$LIB/$VERSION"
mv "$LIB/.staging-$VERSION" "$LIB/$VERSION"
old="$(readlink "$LIB/current" 2>/dev/null || true)"
ln -sfn "$VERSION" "$LIB/.current-new"
mv -T "$LIB/.current-new" "$LIB/current"
if [ -n "$old" ]; then echo "$old" > "$LIB/.previous"; fi
ln -sfn ../lib/ambrelle/current/bin/ambrelle "$PREFIX/bin/ambrelle"
sed "s|^Exec=.*|Exec=$LIB/current/bin/ambrelle %u|" resources/ambrelle.desktop > "$PREFIX/share/applications/ambrelle.desktop"
echo "install: Ambrelle $VERSION in $LIB (current), launcher $PREFIX/bin/ambrelle"
