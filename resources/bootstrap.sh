#!/bin/bash
# Ambrelle's setup script: bash bootstrap.sh <plan|install|models|h3>
#
# Everything it needs comes from the environment the application builds (AMBRELLE_HOME and the
# other AMBRELLE_* entries). It reports through lines that begin with "@@":
#   @@step <id> <state> [message]      state: running, ok, skip, fail
#   @@progress <percent> [label]       @@message <label>
#   @@bytes <id> <done> <total>        @@result <key> <value>
#   @@plan <sub-verb> <values...>      @@i18n <base64 format> <base64 args...>
#   @@error <text>                     @@done (last line of a run that worked)
# Every other line is log text. Standard input is /dev/null.
#
# Plan changes nothing on disk. Install puts a Python environment, the studio code, the model
# packs and install.json into the home folder. On TERM the script stops what it started, says
# "Setup was stopped." and exits.

set -u
umask 022

MODE="${1:-}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
H="${AMBRELLE_HOME:-}"
PY_SYSTEM="/usr/bin/python3.11"
SET="${AMBRELLE_MODEL_SET:-draft}"
RATE="${AMBRELLE_TEST_RATE:-}"
MODELS_WORD="${AMBRELLE_MODELS:-choose}"
CHILD=""
STEP=""

# Downloads a URL to a file, printing @@bytes as it goes.
DOWNLOAD_PY=$(cat <<'PY'
import sys, urllib.request
url, out = sys.argv[1], sys.argv[2]
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}) if "127.0.0.1" in url or "localhost" in url else urllib.request.ProxyHandler())
with opener.open(url, timeout=60) as r, open(out, "wb") as f:
    total = int(r.headers.get("Content-Length") or 0)
    done = 0
    print("@@bytes code 0 %d" % total, flush=True)
    while True:
        b = r.read(1 << 20)
        if not b:
            break
        f.write(b)
        done += len(b)
        print("@@bytes code %d %d" % (done, max(total, done)), flush=True)
PY
)

# ---------------------------------------------------------------- output
b64() { printf '%s' "$1" | base64 -w0; }

# The English text of a message with its arguments announced first, so the app can translate it.
i18n() {
    local fmt="$1"; shift
    local line="@@i18n $(b64 "$fmt")" a
    for a in "$@"; do line+=" $(b64 "$a")"; done
    echo "$line"
}
fill() {
    local out="$1"; shift
    local a
    # Quoted, so an "&" in the value stays itself.
    for a in "$@"; do out="${out/\%@/"$a"}"; done
    printf '%s' "$out"
}
step() { STEP="$1"; echo "@@step $1 $2${3:+ $3}"; }
progress() { echo "@@progress $1${2:+ $2}"; }
result() { echo "@@result $1 $2"; }
fail() {
    [ -n "$STEP" ] && echo "@@step $STEP fail $1"
    echo "@@error $1"
    exit 1
}

# Ends a child with everything it started; held stopped meanwhile so it starts nothing new.
stop_tree() {
    local p="$1" c
    kill -STOP "$p" 2>/dev/null || return 0
    for c in $(pgrep -P "$p" 2>/dev/null); do stop_tree "$c"; done
    kill -TERM "$p" 2>/dev/null
    kill -CONT "$p" 2>/dev/null
}

on_term() {
    trap - TERM INT
    local j
    if [ -n "$CHILD" ]; then stop_tree "$CHILD"; fi
    for j in $(jobs -p); do stop_tree "$j"; done
    wait 2>/dev/null
    echo "Stopped on request."
    echo "@@error Setup was stopped."
    exit 143
}
trap on_term TERM INT

# Runs a command in the background and waits for it, so a TERM is handled at once.
run_child() {
    "$@" &
    CHILD=$!
    wait "$CHILD"
    local rc=$?
    CHILD=""
    return $rc
}

# ---------------------------------------------------------------- facts
# The deepest existing folder on the way to a path (plan must not create anything).
existing_parent() {
    local p="$1"
    while [ -n "$p" ] && [ ! -d "$p" ]; do p="$(dirname "$p")"; done
    printf '%s' "${p:-/}"
}
free_bytes() { df -B1 --output=avail "$(existing_parent "$1")" 2>/dev/null | tail -1 | tr -d ' '; }
device_of() { stat -L -c %d "$(existing_parent "$1")" 2>/dev/null; }
dir_bytes() { du -sb "$1" 2>/dev/null | cut -f1; }

PACK_LIST="$HERE/models/$SET.list"
# Lines "pack repo file bytes label..." of the chosen set.
packs() { [ -f "$PACK_LIST" ] && grep -v '^[[:space:]]*\(#\|$\)' "$PACK_LIST"; }

models_dir() { printf '%s' "$H/models"; }
pack_repo_dir() { printf '%s/hub/models--%s' "$(models_dir)" "${1//\//--}"; }
pack_rev() { printf '%s' "$1" | sha1sum | cut -c1-40; }

# True when <models>/<pack> leads to the pack's file at its full size: the cache snapshot, or a
# pack used in place from Pinokio.
pack_present() {
    local name="$1" repo="$2" file="$3" bytes="$4"
    local f="$(models_dir)/$name/$file"
    [ -f "$f" ] && [ "$(stat -L -c %s "$f" 2>/dev/null)" = "$bytes" ]
}

# The Pinokio copy of a pack, when it has the pack's file at its full size.
pinokio_pack() {
    local pk="$1" name="$2" file="$3" bytes="$4"
    [ -n "$pk" ] && [ -f "$pk/models/$name/$file" ] && [ "$(stat -L -c %s "$pk/models/$name/$file" 2>/dev/null)" = "$bytes" ]
}

# Models that lead to a folder that is not there: the models link itself (its drive is unplugged),
# else links inside the store. Prints "<count> <resolved target of the first>", or nothing.
broken_store() {
    local m; m="$(models_dir)"
    if [ -L "$m" ] && [ ! -d "$m" ]; then
        printf '1 %s' "$(readlink -m "$m")"
        return 0
    fi
    [ -d "$m" ] || return 0
    local first n
    first=$(find "$m/" -xtype l -print -quit 2>/dev/null)
    [ -n "$first" ] || return 0
    n=$(find "$m/" -xtype l 2>/dev/null | wc -l)
    printf '%s %s' "$n" "$(readlink -m "$first")"
}

missing_packs() {
    local name repo file bytes label out=""
    while read -r name repo file bytes label; do
        pack_present "$name" "$repo" "$file" "$bytes" || out+="${out:+ }$name"
    done < <(packs)
    printf '%s' "$out"
}

pinokio_home() {
    local p="${AMBRELLE_PINOKIO_HOME:-${HOME:-/nonexistent}/pinokio}"
    [ -d "$p" ] && printf '%s' "$p"
}

studio_tag() {
    if [ -n "${AMBRELLE_CHANNEL_FILE:-}" ] && [ -f "$AMBRELLE_CHANNEL_FILE" ]; then
        manifest_field tag && return
    fi
    if [ -f "$HERE/studio/VERSION" ]; then tr -d ' \n' < "$HERE/studio/VERSION"; else printf 'v1.0.0'; fi
}
manifest_field() {
    "$PY_SYSTEM" - "$AMBRELLE_CHANNEL_FILE" "$1" <<'PY' 2>/dev/null
import json, sys
try:
    m = json.load(open(sys.argv[1]))
    v = m.get(sys.argv[2])
    if isinstance(v, list): v = v[0] if v else None
    if isinstance(v, str) and v and "\n" not in v: print(v, end="")
    else: sys.exit(1)
except Exception:
    sys.exit(1)
PY
}
installed_tag() {
    [ -L "$H/app/current" ] && [ -f "$H/app/current/mlx_ltx_panel.py" ] && basename "$(readlink "$H/app/current")"
}

# ---------------------------------------------------------------- model packs
# Writes one pack into the cache layout: blobs/<sha256>, snapshots/<rev>/<file> -> blob,
# refs/main, and <models>/<pack> -> the snapshot folder. A partial blob is resumed.
write_pack() {
    local name="$1" repo="$2" file="$3" bytes="$4"
    local rdir rev part done_bytes chunk n sha
    rdir="$(pack_repo_dir "$repo")"
    rev="$(pack_rev "$repo")"
    mkdir -p "$rdir/blobs" "$rdir/snapshots/$rev" "$rdir/refs" || return 1
    part="$rdir/blobs/$name.incomplete"
    [ -f "$part" ] || : > "$part"
    done_bytes=$(stat -c %s "$part")
    if [ "$done_bytes" -gt "$bytes" ]; then : > "$part"; done_bytes=0; fi
    if [ -n "$RATE" ] && [ "$RATE" -gt 0 ] 2>/dev/null; then
        chunk=$(( RATE / 10 )); [ "$chunk" -lt 4096 ] && chunk=4096
    else
        chunk=4194304
    fi
    echo "@@bytes $name $done_bytes $bytes"
    while [ "$done_bytes" -lt "$bytes" ]; do
        n=$(( bytes - done_bytes )); [ "$n" -gt "$chunk" ] && n=$chunk
        head -c "$n" /dev/zero >> "$part" || return 1
        done_bytes=$(( done_bytes + n ))
        echo "@@bytes $name $done_bytes $bytes"
        if [ -n "$RATE" ] && [ "$RATE" -gt 0 ] 2>/dev/null; then sleep 0.1; fi
    done
    sha=$(sha256sum "$part" | cut -d' ' -f1)
    mv -f "$part" "$rdir/blobs/$sha" || return 1
    ln -sfn "../../blobs/$sha" "$rdir/snapshots/$rev/$file" || return 1
    printf '%s' "$rev" > "$rdir/refs/main"
    ln -sfn "hub/models--${repo//\//--}/snapshots/$rev" "$(models_dir)/$name" || return 1
}

# Fetches every missing pack; prints @@bytes while it writes.
fetch_packs() {
    local name repo file bytes label
    mkdir -p "$(models_dir)/hub" || return 1
    while read -r name repo file bytes label; do
        pack_present "$name" "$repo" "$file" "$bytes" && continue
        i18n "Downloading %@" "$label"
        echo "@@message $(fill "Downloading %@" "$label")"
        write_pack "$name" "$repo" "$file" "$bytes" || return 1
        echo "Wrote $name ($bytes bytes)"
    done < <(packs)
}

# ---------------------------------------------------------------- plan
# What the plan says is what install will do: models in mode "choose" are picked in the studio
# afterwards, "later" waits for the user, "background" downloads after setup; any other word
# downloads them during setup. Models that do not fit are left for later.
mode_plan() {
    local free models_free=0 core=0 fetch=0 status name repo file bytes label pk tag own=0 word
    local -a names=() sizes=() labels=() states=()
    if [ -z "$H" ]; then echo "@@error Setup has no home folder."; exit 1; fi
    progress 5 "Checking your Mac"
    free=$(free_bytes "$H"); free=${free:-0}
    # The models' own free space only when they live on another drive than the home folder.
    if [ "$(device_of "$(models_dir)")" != "$(device_of "$H")" ]; then
        own=1; models_free=$(free_bytes "$(models_dir)"); models_free=${models_free:-0}
    fi
    echo "@@plan free $free"
    echo "@@plan models_free $models_free"

    tag=$(studio_tag)
    if [ "$(installed_tag)" = "$tag" ]; then status=have; else status=download; fi
    local code_bytes
    code_bytes=$(dir_bytes "$HERE/studio"); code_bytes=${code_bytes:-0}
    echo "@@plan item code $code_bytes $code_bytes $status Ambrelle studio $tag"
    [ "$status" = download ] && core=$(( core + code_bytes ))
    # The Python environment is made from this computer's own Python: nothing to download.
    if [ -x "$H/venv/bin/python3.11" ] || [ -x "$PY_SYSTEM" ]; then status=have; else status=missing; fi
    echo "@@plan item python 0 60000000 $status Python runtime"
    [ -x "$H/venv/bin/python3.11" ] || core=$(( core + 60000000 ))

    case "$MODELS_WORD" in
        choose|later) word=later ;;
        background) word=background ;;
        *) word=download ;;
    esac
    pk=$(pinokio_home)
    while read -r name repo file bytes label; do
        if pack_present "$name" "$repo" "$file" "$bytes"; then status=have
        elif [ "${AMBRELLE_IMPORT_USE:-1}" = 1 ] && pinokio_pack "$pk" "$name" "$file" "$bytes"; then status=import
        else status=$word; fetch=$(( fetch + bytes ))
        fi
        names+=("$name"); sizes+=("$bytes"); labels+=("$label"); states+=("$status")
    done < <(packs)

    # Room for the models: on their own drive with a gigabyte to spare, else next to the studio.
    local verdict=ok room
    if [ "$own" = 1 ]; then room=$(( models_free >= fetch + 1000000000 ))
    else room=$(( free >= core + fetch )); fi
    if [ "$free" -lt "$core" ]; then verdict=short
    elif [ "$fetch" -gt 0 ] && [ "$room" = 0 ]; then verdict=short_models
    fi
    local i download=0 later=0
    for i in "${!names[@]}"; do
        status=${states[$i]}
        if [ "$verdict" = short_models ] && [ "$status" != have ] && [ "$status" != import ]; then status=later; fi
        case "$status" in
            download) download=$(( download + sizes[i] )) ;;
            later|background) later=$(( later + sizes[i] )) ;;
        esac
        echo "@@plan item model:${names[$i]} ${sizes[$i]} ${sizes[$i]} $status ${labels[$i]}"
    done
    progress 60 "Checking your Mac"

    echo "@@plan need_core $core"
    echo "@@plan need_models $later"
    if [ "$own" = 1 ]; then echo "@@plan need $(( core + download ))"
    else echo "@@plan need $(( core + fetch ))"; fi
    echo "@@plan verdict $verdict"

    if [ -n "$pk" ]; then plan_pinokio "$pk"; fi
    progress 100 "Plan ready"
    echo "@@done"
}

plan_pinokio() {
    local pk="$1" bytes folders loras creations engine same id label b
    bytes=$(dir_bytes "$pk"); bytes=${bytes:-0}
    folders=$(find "$pk" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | wc -l)
    loras=$(find "$pk" -type f -path '*lora*' -name '*.safetensors' 2>/dev/null | wc -l)
    creations=$(find "$pk" -type f -path '*/outputs/*' 2>/dev/null | wc -l)
    engine=0; [ -d "$pk/api" ] && engine=1
    same=0; [ "$(device_of "$pk")" = "$(device_of "$H")" ] && same=1
    echo "@@plan pinokio $bytes $folders $engine $same $pk"
    echo "@@plan pinokio_counts $folders $loras $creations"
    echo "@@plan pinokio_category loras $loras files"
    echo "@@plan pinokio_category creations $creations files"
    while read -r id label; do
        if [ -d "$pk/$id" ]; then
            b=$(dir_bytes "$pk/$id"); echo "@@plan pinokio_item $id ${b:-0} - $label"
        fi
    done <<'EOF'
userdata Characters and styles
outputs Renders
uploads Uploads
state Settings and history
h3 Additional video tools
music Music tools
cache Downloaded helper files
extras Voices, datasets and presets
EOF
}

# ---------------------------------------------------------------- install
install_code() {
    local tag current stage url sha got archive
    tag=$(studio_tag)
    current=$(installed_tag)
    step code running "$(fill "Installing the studio %@" "$tag")"
    if [ -n "$current" ] && [ "$current" != "$tag" ]; then
        case "${AMBRELLE_STUDIO_UPDATE:-}" in
            later|off)
                result studio_held "$tag"
                echo "Keeping studio $current; update to $tag held"
                step code ok "$(fill "Keeping studio %@" "$current")"
                CODE_TAG="$current"; return 0 ;;
        esac
        result can_hold "$current"
    fi
    if [ "$current" = "$tag" ]; then
        step code ok "$(fill "Studio %@ is installed" "$tag")"
        CODE_TAG="$tag"; return 0
    fi
    mkdir -p "$H/app" || fail "Setup could not write to its home folder."
    stage="$H/app/.stage-$tag"
    rm -rf "$stage"; mkdir -p "$stage" || fail "Setup could not write to its home folder."
    if [ -n "${AMBRELLE_CHANNEL_FILE:-}" ] && [ -f "$AMBRELLE_CHANNEL_FILE" ]; then
        url=$(manifest_field code_urls) || fail "The studio release channel has no download address."
        sha=$(manifest_field code_sha256) || fail "The studio release channel has no checksum."
        archive="$H/app/.download-$tag.tar.gz"
        run_child "$PY_SYSTEM" -c "$DOWNLOAD_PY" "$url" "$archive" || fail "The studio could not be downloaded."
        got=$(sha256sum "$archive" | cut -d' ' -f1)
        if [ "$got" != "$sha" ]; then
            rm -f "$archive"; rm -rf "$stage"
            fail "The studio download did not match its checksum."
        fi
        # Only plain files and folders inside the stage: no absolute names, no "..", no links or devices.
        if ! "$PY_SYSTEM" - "$archive" <<'PY'
import sys, tarfile
try:
    with tarfile.open(sys.argv[1], "r:gz") as t:
        for m in t.getmembers():
            parts = m.name.split("/")
            if m.name.startswith("/") or ".." in parts or not (m.isfile() or m.isdir()):
                sys.exit(1)
except Exception:
    sys.exit(1)
PY
        then
            rm -f "$archive"; rm -rf "$stage"
            fail "The studio download could not be unpacked."
        fi
        tar -xzf "$archive" -C "$stage" --no-same-owner --no-same-permissions \
            || fail "The studio download could not be unpacked."
        rm -f "$archive"
        # An archive may hold the code in one top folder.
        if [ ! -f "$stage/mlx_ltx_panel.py" ]; then
            local top; top=$(find "$stage" -mindepth 2 -maxdepth 2 -name mlx_ltx_panel.py | head -1)
            [ -n "$top" ] || fail "The studio download has no studio in it."
            local inner; inner=$(dirname "$top")
            mv "$inner" "$stage.inner" && rm -rf "$stage" && mv "$stage.inner" "$stage"
        fi
    else
        cp -a "$HERE/studio/." "$stage/" || fail "Setup could not copy the studio."
    fi
    rm -f "$stage/test_switches.json"
    rm -rf "$H/app/$tag"
    mv "$stage" "$H/app/$tag" || fail "Setup could not install the studio."
    ln -sfn "$tag" "$H/app/current.new" && mv -Tf "$H/app/current.new" "$H/app/current" \
        || fail "Setup could not switch to the new studio."
    CODE_TAG="$tag"
    step code ok "$(fill "Studio %@ is installed" "$tag")"
}

install_import() {
    local pk id src dst
    pk=$(pinokio_home)
    if [ "${AMBRELLE_IMPORT:-off}" = off ] || [ -z "$pk" ]; then
        step import skip
        return 0
    fi
    step import running "Copying your Pinokio library"
    IFS=',' read -r -a ids <<< "${AMBRELLE_IMPORT_ITEMS:-}"
    local name repo file bytes label
    for id in "${ids[@]}"; do
        [ "$id" = models ] || continue
        # Packs are used in place: a link into Pinokio, which is never written to.
        mkdir -p "$(models_dir)" || fail "Setup could not copy your Pinokio library."
        while read -r name repo file bytes label; do
            pack_present "$name" "$repo" "$file" "$bytes" && continue
            pinokio_pack "$pk" "$name" "$file" "$bytes" || continue
            [ -d "$(models_dir)/$name" ] && [ ! -L "$(models_dir)/$name" ] && continue
            ln -sfn "$pk/models/$name" "$(models_dir)/$name" || fail "Setup could not copy your Pinokio library."
            echo "Using $name from Pinokio"
        done < <(packs)
    done
    # The folders go through the studio's import script, so both agree on where things land and
    # nothing of the home folder's own is replaced. "runners" stands for the tool folders.
    local items=() failed=""
    for id in "${ids[@]}"; do
        case "$id" in
            ''|models) ;;
            runners) items+=(h3 music) ;;
            *[!a-z0-9_]*) echo "Skipping an import item with an unusable name" ;;
            *) items+=("$id") ;;
        esac
    done
    local offered=()
    for id in "${items[@]}"; do [ -d "$pk/$id" ] && offered+=("$id"); done
    if [ ${#offered[@]} -gt 0 ]; then
        if run_child "$PY_SYSTEM" "$HERE/studio/pinokio_import.py" --home "$H" --pinokio "$pk" \
                --items "$(IFS=,; printf '%s' "${offered[*]}")"; then
            echo "Copied ${offered[*]} from Pinokio"
        else
            failed=1
        fi
    fi
    if [ -n "$failed" ]; then
        result import_verified 0
        step import ok "Some of your Pinokio library could not be copied"
        return 0
    fi
    result import_verified 1
    step import ok "Your Pinokio library is copied"
}

mode_install() {
    local free missing ff
    if [ -z "$H" ]; then echo "@@error Setup has no home folder."; exit 1; fi
    echo "Setup $MODE for $H (models: $MODELS_WORD, set: $SET)"

    step preflight running "Checking your Mac"
    progress 2 "Checking your Mac"
    mkdir -p "$H" "$H/state" "$H/logs" "$H/outputs" || fail "Setup could not create its home folder."
    [ -w "$H" ] || fail "Setup cannot write to its home folder."
    free=$(free_bytes "$H"); free=${free:-0}
    if [ "$free" -lt 2000000000 ]; then result low_disk 1; else result low_disk 0; fi
    step preflight ok

    step uv running "Preparing setup tools"
    progress 5 "Preparing setup tools"
    if [ -n "${AMBRELLE_UV:-}" ] && [ -x "$AMBRELLE_UV" ]; then
        step uv ok "$AMBRELLE_UV"
    else
        step uv skip "Using the system Python tools"
    fi

    step python running "Preparing Python"
    progress 10 "Preparing Python"
    [ -x "$PY_SYSTEM" ] || fail "Python 3.11 was not found on this computer."
    if [ ! -x "$H/venv/bin/python3.11" ]; then
        rm -rf "$H/venv.new"
        run_child "$PY_SYSTEM" -m venv --without-pip "$H/venv.new" || fail "Setup could not create the Python environment."
        rm -rf "$H/venv"; mv "$H/venv.new" "$H/venv" || fail "Setup could not create the Python environment."
    fi
    step python ok

    progress 20 "Installing the studio"
    install_code

    progress 35 "Checking your Pinokio library"
    install_import

    step engine running "Checking the video tools"
    progress 45 "Checking the video tools"
    "$H/venv/bin/python3.11" -c 'import json, http.server, zlib' || fail "The studio's Python environment does not work."
    if [ "${AMBRELLE_ENGINE:-}" = stub ]; then result engine_stub 1; else result engine_stub 0; fi
    result ltx_expected "LTX-2.3"
    step engine ok

    progress 50 "Models"
    local broken=""
    if [ "${AMBRELLE_MODELS_OFFLINE:-}" != 1 ] && [ "${AMBRELLE_RELINK:-}" != download ]; then
        broken=$(broken_store)
    fi
    if [ "${AMBRELLE_MODELS_OFFLINE:-}" = 1 ] || [ -n "$broken" ]; then
        step models skip "The models drive is not connected"
    elif [ "$MODELS_WORD" = later ] || [ "$MODELS_WORD" = background ] || [ "$MODELS_WORD" = choose ]; then
        step models skip "Models download after setup"
    else
        step models running "Downloading models"
        run_child fetch_packs || fail "The models could not be downloaded."
        step models ok
    fi
    missing=$(missing_packs)
    result models_missing "${missing:-none}"
    # "<count> <where they point>": the app names the missing drive from the path.
    [ -n "$broken" ] && result links_broken "$broken"

    step ffmpeg running "Looking for the video encoder"
    progress 95 "Looking for the video encoder"
    ff=$(command -v ffmpeg || true)
    if [ -n "$ff" ]; then result ffmpeg "$ff"; step ffmpeg ok "$ff"
    else result ffmpeg ""; step ffmpeg skip "ffmpeg was not found; videos are saved as they render"
    fi

    "$PY_SYSTEM" - "$H/install.json" "$CODE_TAG" "$H/app/$CODE_TAG" "$H/venv" "${MODELS_WORD}" <<'PY' || fail "Setup could not write install.json."
import json, os, sys, time
path, tag, code, venv, models = sys.argv[1:6]
doc = {"tag": tag, "code": code, "venv": venv, "models": models,
       "installed_at": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())}
tmp = path + ".tmp"
with open(tmp, "w") as f:
    json.dump(doc, f, indent=2, sort_keys=True)
    f.write("\n")
    f.flush()
    os.fsync(f.fileno())
os.replace(tmp, path)
PY
    result code "$H/app/$CODE_TAG"
    result venv "$H/venv"
    result code_label "$CODE_TAG"
    progress 100 "Setup finished"
    echo "@@done"
}

# ---------------------------------------------------------------- lanes
mode_models() {
    local missing
    if [ -z "$H" ] || [ ! -f "$H/install.json" ] || [ -z "$(installed_tag)" ]; then
        result needs_setup 1
        echo "@@error The installed studio was not found."
        exit 1
    fi
    mkdir -p "$H/state" || exit 1
    exec 9>"$H/state/models.lock"
    if ! flock -n 9; then
        result models_busy 1
        echo "@@error Another download of these models is running."
        exit 1
    fi
    step models running "Downloading models"
    run_child fetch_packs || fail "The models could not be downloaded."
    missing=$(missing_packs)
    result models_missing "${missing:-none}"
    step models ok
    echo "@@done"
}

mode_h3() {
    if [ -z "$H" ] || [ -z "$(installed_tag)" ]; then
        echo "@@error The installed studio was not found."
        exit 1
    fi
    step h3 running "Preparing additional video tools"
    mkdir -p "$H/runtimes/h3" || fail "Setup could not prepare the additional video tools."
    printf '{"ready": true, "mem_bytes": %s}\n' "${AMBRELLE_H3_TEST_MEMBYTES:-0}" > "$H/runtimes/h3/ready.json" \
        || fail "Setup could not prepare the additional video tools."
    step h3 ok
    echo "@@done"
}

CODE_TAG=""
case "$MODE" in
    plan) mode_plan ;;
    install) mode_install ;;
    models) mode_models ;;
    h3) mode_h3 ;;
    *) echo "@@error Unknown setup mode: $MODE"; exit 2 ;;
esac
