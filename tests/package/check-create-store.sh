#!/usr/bin/env bash
# The tool that creates the shared store at installation, over each thing a data folder that
# every user writes may hold: it makes a new store where there is none (an empty file counts as
# none), keeps a store with content exactly as it is, and refuses names that are no regular file
# without following them. As root, what users left there belongs to another user.
# Usage: check-create-store.sh BUILD_DIR CREATE_STORE
set -euo pipefail
build=$1
tool=$2
source "$(dirname "$0")/checks.sh"
load_installation "$build"

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvara store 's' 50%.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The checks find the store under ROOT$KELVARA_DATA_FOLDER; each case is a root of its own.
KELVARA_DATA_FOLDER=/Quillmar

# give_away FILE: FILE now belongs to another user, where we may do that.
give_away() {
  if [ "$(id -u)" -eq 0 ]; then chown -h 65534:65534 "$1"; fi
}

# arrange CASE FOLDER: what the data folder holds before the tool runs.
arrange() {
  local store=$2/set.sdb
  case $1 in
    missing) ;;
    empty-store)
      : >"$store"
      chmod 0644 "$store"
      give_away "$store"
      ;;
    stale-journal)
      printf 'a journal of a store that is gone\n' >"$store-journal"
      give_away "$store-journal"
      ;;
    kept-store)
      "$tool" "$2" >/dev/null
      store_sql "$store" "update SetTable set Resttime='077:00';" >/dev/null
      rm -f "$store-journal"
      chmod 0644 "$store"
      give_away "$store"
      ;;
    store-link)
      ln -s "$work/elsewhere-$1" "$store"
      give_away "$store"
      ;;
    journal-link)
      ln -s "$work/elsewhere-$1" "$store-journal"
      give_away "$store-journal"
      ;;
    store-folder) mkdir "$store" ;;
  esac
}

# expect CASE ROOT STATUS BEFORE: what the tool (exit status STATUS) must have left; BEFORE is the
# folder's listing before it ran.
expect() {
  local folder=$2$KELVARA_DATA_FOLDER
  case $1 in
    missing | empty-store | stale-journal)
      [ "$3" = 0 ] || fail "$1: the tool failed: $(cat "$work/$1.out")"
      check_fresh_store "$2"
      [ "$(stat -c %s "$folder/set.sdb-journal")" = 0 ] || fail "$1: the journal is not empty"
      [ "$(ls -A "$folder" | tr '\n' ' ')" = "set.sdb set.sdb-journal " ] || fail "$1: the folder holds $(ls -A "$folder")"
      ;;
    kept-store)
      [ "$3" = 0 ] || fail "$1: the tool failed: $(cat "$work/$1.out")"
      [ "$(listing "$folder")" = "$4" ] || fail "$1: the store was touched: $4 -> $(listing "$folder")"
      [ "$(store_sql "$folder/set.sdb" "select Resttime from SetTable;")" = 077:00 ] || fail "$1: the count changed"
      ;;
    store-link | journal-link | store-folder)
      [ "$3" = 1 ] || fail "$1: the tool ended with $3, not 1: $(cat "$work/$1.out")"
      grep -q 'not a regular file' "$work/$1.out" || fail "$1: no reason given: $(cat "$work/$1.out")"
      [ "$(listing "$folder")" = "$4" ] || fail "$1: the folder changed: $4 -> $(listing "$folder")"
      [ ! -e "$work/elsewhere-$1" ] || fail "$1: the tool followed the link"
      ;;
  esac
}

# listing FOLDER: its names with their owners, modes, sizes and times, and the store's content.
listing() {
  local name
  for name in "$1"/. "$1"/* "$1"/.[!.]*; do
    if [ -e "$name" ] || [ -L "$name" ]; then stat -c '%n %i %F %a %U %s %.9Y' "$name"; fi
  done
  if [ -f "$1/set.sdb" ]; then sha256sum <"$1/set.sdb"; fi
}

for case_name in missing empty-store stale-journal kept-store store-link journal-link store-folder; do
  root=$work/$case_name
  folder=$root$KELVARA_DATA_FOLDER
  mkdir -p "$folder"
  chmod 1777 "$folder"
  arrange "$case_name" "$folder"
  before=$(listing "$folder")
  status=0
  "$tool" "$folder" >"$work/$case_name.out" 2>&1 || status=$?
  expect "$case_name" "$root" "$status" "$before"
done

# Arguments that name no data folder change nothing.
status=0
"$tool" "$work/no-such/Quillmar" >"$work/args.out" 2>&1 || status=$?
[ "$status" = 1 ] && [ ! -e "$work/no-such" ] || fail "a missing data folder: status $status, $(cat "$work/args.out")"
mkdir "$work/Elsewhere"
status=0
"$tool" "$work/Elsewhere" >"$work/args.out" 2>&1 || status=$?
[ "$status" = 1 ] && [ -z "$(ls -A "$work/Elsewhere")" ] || fail "a folder of another name: status $status"
echo "create-store ok"
