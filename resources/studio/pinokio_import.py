#!/usr/bin/env python3.11
"""Brings a Pinokio library's item folders into the studio's home folder, without touching Pinokio.

    python3.11 pinokio_import.py --home <home> --pinokio <pinokio home> [--items outputs,uploads,...]

Writes, under <home>:
  .import_pending               while the import runs or when it left something to retry
  migration/allocations.json    every planned copy (item, src, dest), written before copying
  migration/journal.json        one entry per copy made: {"item", "src", "dest", "bytes"}
  migration/report.json         {"copied": n, "failures": [{"src", "error"}], "finished_at"}
  migration/history/<name>      queue histories found in the library ({"history": [...]}), their
                                output paths pointed at the imported copies
  outputs/pinokio/...           renders (item "outputs"); uploads go to uploads/library/...,
                                settings to state/pinokio/..., helper files to cache/pinokio/...,
                                the tool folders (item "runners": h3, music) to runners/<name>/...
  <dest>.json                   a metadata sidecar beside every imported render or upload

A second run resumes: copies already present with the same size are kept. A file of the home
folder's own is never replaced (a failure of that copy); links in the library are skipped. Exit status 0 when
nothing failed, 1 when some copies failed, 2 on bad arguments.
"""

import argparse
import json
import os
import filecmp
import shutil
import sys
import tempfile
import time

MEDIA = {".mp4", ".mov", ".webm", ".png", ".jpg", ".jpeg", ".webp", ".wav", ".mp3", ".m4a", ".flac", ".ogg"}
# Item folder -> destination under the home folder.
TARGETS = {
    "outputs": "outputs/pinokio",
    "uploads": "uploads/library",
    "userdata": "userdata",
    "state": "state/pinokio",
    "cache": "cache/pinokio",
    "extras": "extras",
    "h3": "runners/h3",
    "music": "runners/music",
}
# "runners" names the studio's tool folders, which Pinokio keeps one by one.
GROUPS = {"runners": ["h3", "music"]}
HISTORY_NAMES = {"history.json", "queue_history.json"}


def now():
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = "%s.tmp-%d" % (path, os.getpid())
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=2, sort_keys=True)
        f.write("\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def read_json(path, fallback):
    try:
        with open(path, "r", encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return fallback


def inside(path, root):
    path, root = os.path.realpath(path), os.path.realpath(root)
    return path == root or path.startswith(root.rstrip("/") + "/")


def plan(pinokio, home, items):
    """(item, src, dest) for every file of the chosen item folders; Pinokio's histories aside."""
    copies, histories = [], []
    for item in expand(items):
        if item == "models" or item not in TARGETS:
            continue
        root = os.path.join(pinokio, item)
        if not os.path.isdir(root) or os.path.islink(root):
            continue
        for folder, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if not os.path.islink(os.path.join(folder, d)))
            for name in sorted(files):
                src = os.path.join(folder, name)
                if os.path.islink(src):
                    continue  # a link could lead outside the library
                rel = os.path.relpath(src, root)
                if name in HISTORY_NAMES:
                    histories.append((item, src, rel))
                    continue
                if name.endswith(".json") and os.path.splitext(name[:-5])[1].lower() in MEDIA:
                    continue  # a sidecar: it travels with its file
                copies.append((item, src, os.path.join(home, TARGETS[item], rel)))
    return copies, histories


def expand(items):
    out = []
    for item in items:
        for one in GROUPS.get(item, [item]):
            if one not in out:
                out.append(one)
    return out


def nearest_existing(path):
    while not os.path.lexists(path):
        path = os.path.dirname(path)
    return path


def copy_one(src, dest, home, ours):
    """Copies src to dest; `ours`: dest is this import's earlier copy and may be replaced."""
    # A folder on the way that leads out of the home folder (a link) is not written through.
    if not inside(nearest_existing(os.path.dirname(dest)), home):
        raise OSError("%s leads outside the home folder" % os.path.dirname(dest))
    os.makedirs(os.path.dirname(dest), exist_ok=True)
    if not inside(os.path.dirname(dest), home):
        raise OSError("%s leads outside the home folder" % os.path.dirname(dest))
    if os.path.islink(dest):
        raise OSError("%s is a link; it is left alone" % dest)
    if os.path.lexists(dest):
        same = os.path.isfile(dest) and os.path.getsize(dest) == os.path.getsize(src)
        # A copy of a run that was cut off before its journal was written is the same file.
        if same and (ours or filecmp.cmp(src, dest, shallow=False)):
            return
        if not ours:
            raise OSError("%s is already in the home folder; it is kept" % dest)
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(dest) + ".", suffix=".part",
                               dir=os.path.dirname(dest))
    os.close(fd)
    try:
        shutil.copyfile(src, tmp)
        shutil.copystat(src, tmp)
        os.replace(tmp, dest)
    except BaseException:
        if os.path.lexists(tmp):
            os.remove(tmp)
        raise


def sidecar(item, src, dest):
    """The Pinokio sidecar when there is one, else what the import knows of the file."""
    meta = read_json(src + ".json", None)
    if not isinstance(meta, dict):
        meta = {}
    meta.setdefault("imported_from", src)
    meta.setdefault("item", item)
    meta.setdefault("imported_at", now())
    write_json(dest + ".json", meta)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--home", required=True)
    ap.add_argument("--pinokio", required=True)
    ap.add_argument("--items", default="outputs,uploads,userdata,state")
    try:
        args = ap.parse_args()
    except SystemExit:
        return 2
    home, pinokio = os.path.abspath(args.home), os.path.abspath(args.pinokio)
    if not os.path.isdir(pinokio):
        print("import: no Pinokio library at %s" % pinokio, file=sys.stderr)
        return 2
    if inside(home, pinokio) or inside(pinokio, home):
        print("import: the home folder and the Pinokio library overlap", file=sys.stderr)
        return 2
    items = [i for i in args.items.split(",") if i]
    mig = os.path.join(home, "migration")
    pending = os.path.join(home, ".import_pending")
    os.makedirs(mig, exist_ok=True)
    open(pending, "a").close()

    copies, histories = plan(pinokio, home, items)
    write_json(os.path.join(mig, "allocations.json"),
               {"planned_at": now(), "copies": [{"item": i, "src": s, "dest": d} for i, s, d in copies]})

    journal = read_json(os.path.join(mig, "journal.json"), {})
    if not isinstance(journal, dict):
        journal = {}
    failures, dest_of = [], {}
    for n, (item, src, dest) in enumerate(copies):
        try:
            earlier = journal.get(src)
            ours_before = isinstance(earlier, dict) and earlier.get("dest") == dest
            copy_one(src, dest, home, ours_before)
            if os.path.splitext(dest)[1].lower() in MEDIA and (ours_before or not os.path.lexists(dest + ".json")):
                sidecar(item, src, dest)
            journal[src] = {"item": item, "src": src, "dest": dest, "bytes": os.path.getsize(dest)}
            dest_of[os.path.realpath(src)] = dest
            print("imported %s" % os.path.relpath(dest, home), flush=True)
        except OSError as e:
            failures.append({"src": src, "error": str(e)})
        if n % 50 == 49:
            write_json(os.path.join(mig, "journal.json"), journal)
    write_json(os.path.join(mig, "journal.json"), journal)

    for item, src, rel in histories:
        doc = read_json(src, None)
        jobs = doc.get("history") if isinstance(doc, dict) else doc if isinstance(doc, list) else None
        if not isinstance(jobs, list):
            failures.append({"src": src, "error": "not a queue history"})
            continue
        for job in jobs:
            out = job.get("output_path") if isinstance(job, dict) else None
            if isinstance(out, str):
                mapped = dest_of.get(os.path.realpath(out if os.path.isabs(out) else os.path.join(os.path.dirname(src), out)))
                if mapped:
                    job["output_path"] = mapped
                else:
                    job.pop("output_path", None)
        name = "%s-%s" % (item, rel.replace(os.sep, "_"))
        write_json(os.path.join(mig, "history", name), {"history": jobs, "source": src})

    for item in expand(items):
        if item in TARGETS and os.path.islink(os.path.join(pinokio, item)):
            failures.append({"src": os.path.join(pinokio, item), "error": "a link, not a folder of the library"})
    write_json(os.path.join(mig, "report.json"),
               {"copied": len(journal), "failures": failures, "finished_at": now()})
    if not failures:
        os.remove(pending)
    print("import finished: %d copies, %d failures" % (len(journal), len(failures)), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
