#!/usr/bin/env bash
# Reads the store that kelvara_store_writer wrote under Wine with the Linux sqlcipher command and
# the store password alone, as a parent would.
#   check-store.sh STORE_FILE PASSWORD
set -euo pipefail
store="$1"
password="$2"

row="$(sqlcipher "$store" "PRAGMA key='$password';" \
  "select ID, Today, Code, Settime, Resttime from SetTable;")"
echo "$row"
if ! [[ "$row" =~ ^1\|[0-9]{4}-[0-9]{2}-[0-9]{2}\|pbkdf2-sha256\$[0-9]+\$[0-9a-f]{32}\$[0-9a-f]{64}\|120:00\|119:59$ ]]; then
  echo "unexpected row in $store" >&2
  exit 1
fi
