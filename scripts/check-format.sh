#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted as .clang-format says,
# and the JavaScript (the page's scripts and tools, the browser suite, the
# page's benchmark) as .prettierrc.json says, with nothing for ESLint to
# find; any difference fails, and the files are named. Run clang-format -i
# or prettier --write on them to mend it.
#   scripts/check-format.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
format=$(command -v clang-format || command -v clang-format-14 || true)
if [[ -z "$format" ]]; then
  echo "check-format: clang-format is missing (Debian package clang-format)" >&2
  exit 1
fi
cd "$root"
# The tracked sources; outside a checkout, every source of the tree.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t sources < <(find . -path './build*' -prune -o -path ./node_modules -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$format" --dry-run -Werror "${sources[@]}" 2>"$log"; then
  grep -oE '^[^: ]+:[0-9]+' "$log" | sort -u | head -n 50 >&2
  echo "check-format: these lines differ from .clang-format; run clang-format -i on their files" >&2
  exit 1
fi
echo "check-format: ${#sources[@]} C++ files formatted"

# The JavaScript: Prettier's format (.prettierrc.json) and ESLint's rules
# (web/eslint.config.js), both from the page's npm packages.
"$root/scripts/web-packages.sh"
scripts=('web/page/*.js' 'web/tools/*.mjs' 'web/*.js' 'tests/web/*.mjs' 'bench/*.mjs')
if ! web/node_modules/.bin/prettier --check --log-level warn "${scripts[@]}"; then
  echo "check-format: these files differ from .prettierrc.json; run web/node_modules/.bin/prettier --write on them" >&2
  exit 1
fi
web/node_modules/.bin/eslint --config web/eslint.config.js --max-warnings 0 "${scripts[@]}"
echo "check-format: JavaScript formatted, and ESLint finds nothing"
