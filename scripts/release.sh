#!/usr/bin/env bash
# Makes a release a local feed can offer, to try the update road by hand:
#   OUT/Ambrelle-VERSION.tar.zst, OUT/feed.json and OUT/feed.json.sig
# Usage: scripts/release.sh BUILD_DIR VERSION KEYFILE OUT BASE_URL
# KEYFILE is made with `BUILD_DIR/tests/sign_tool keygen KEYFILE` (a throwaway key; the public key
# it prints goes to FEED_KEY when installing). BASE_URL is where OUT is served, e.g.
# http://127.0.0.1:8000 (python3 -m http.server --bind 127.0.0.1 --directory OUT 8000).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$1"; VERSION="$2"; KEY="$3"; OUT="$4"; BASE="$5"
mkdir -p "$OUT"
[ -f "$KEY" ] || { echo "release: make the key first: $BUILD/tests/sign_tool keygen $KEY" >&2; exit 1; }
# The secret key file ends with the public key.
PUBLIC="$(tail -c 32 "$KEY" | base64 -w0)"
STAGE="$(mktemp -d)"
trap 'rm -rf "$STAGE"' EXIT
STAGE_ONLY="$STAGE/v" VERSION="$VERSION" FEED_URL="$BASE/feed.json" \
  FEED_KEY="$PUBLIC" bash scripts/install.sh "$BUILD"
ARCHIVE="$OUT/Ambrelle-$VERSION.tar.zst"
tar --zstd -C "$STAGE/v" -cf "$ARCHIVE" .
LENGTH=$(stat -c %s "$ARCHIVE")
SHA=$(sha256sum "$ARCHIVE" | cut -d' ' -f1)
SIG=$("$BUILD/tests/sign_tool" sign "$KEY" "$ARCHIVE")
python3 - "$OUT/feed.json" "$VERSION" "$BASE/Ambrelle-$VERSION.tar.zst" "$LENGTH" "$SHA" "$SIG" <<'PY'
import json, sys
path, version, url, length, sha, sig = sys.argv[1:]
item = {"version": version, "build": version, "channel": "stable", "min_os": "debian-12", "url": url,
        "length": int(length), "sha256": sha, "signature": sig, "notes_url": ""}
json.dump({"items": [item]}, open(path, "w"), indent=2)
PY
"$BUILD/tests/sign_tool" sign "$KEY" "$OUT/feed.json" > "$OUT/feed.json.sig"
echo "release: $ARCHIVE ($LENGTH bytes) and a signed feed in $OUT"
