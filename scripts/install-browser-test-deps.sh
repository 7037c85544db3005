#!/usr/bin/env bash
# playwright-core for the phone page's browser test, from the npm registry into the test's own
# folder; the browser is Debian's chromium (scripts/install-deps.sh). Nothing when it is there.
set -euo pipefail
folder="$(cd "$(dirname "$0")/.." && pwd)/tests/web/browser"
wanted=$(node -p 'require(process.argv[1]).dependencies["playwright-core"]' "$folder/package.json")
if [ -f "$folder/node_modules/playwright-core/package.json" ] &&
  [ "$(node -p 'require(process.argv[1]).version' "$folder/node_modules/playwright-core/package.json")" = "$wanted" ]; then
  exit 0
fi
# No browser download: playwright-core has none, and the test names Debian's.
npm install --prefix "$folder" --no-audit --no-fund --no-save "playwright-core@$wanted"
