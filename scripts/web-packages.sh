#!/usr/bin/env bash
# Installs the page's npm packages into web/node_modules, exactly as
# web/package-lock.json holds them (npm ci), when the lock is not the one
# of the last install; the page's build and the format check run it first.
#   scripts/web-packages.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web-packages: $tool is missing (scripts/install-packages.sh web installs it)" >&2
    exit 1
  fi
done
# The lock's digest as of the last install, kept beside what it installed.
stamp="$root/web/node_modules/.vekshow-lock.sha256"
wanted=$(sha256sum "$root/web/package-lock.json" | cut -d' ' -f1)
if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$wanted" ]]; then
  echo "== npm ci (web/)"
  (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$wanted" >"$stamp"
fi
