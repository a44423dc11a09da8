#!/usr/bin/env bash
# Builds small trees with a Layers table and checks what the layer check says
# of each: downhill and same-floor includes pass, an uphill one fails and is
# named, a folder the table names but the tree lacks is an error.
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_tree() {
  local tree=$work/$1
  mkdir -p "$tree/src" "$tree/server/library/readers" "$tree/server/library/manager" "$tree/tests"
  cat > "$tree/README.md" <<'TABLE'
# A tree

## Layers

| floor | folders |
|---|---|
| 0 | `src/` |
| 1 | `server/library/readers/` |
| 2 | `server/library/manager/` |

## Other
| 7 | `tests/` |
TABLE
  echo '#pragma once' > "$tree/src/Base.h"
  printf '#pragma once\n#include "Base.h"\n' > "$tree/server/library/readers/Reader.h"
  printf '#include "library/readers/Reader.h"\n#include "library/manager/Manager.h"\n' > "$tree/server/library/manager/Manager.cpp"
  echo '#pragma once' > "$tree/server/library/manager/Manager.h"
  # Tests stand above everything and are not checked.
  echo '#include "library/manager/Manager.h"' > "$tree/tests/test_a.cpp"
  echo "$tree"
}

fail() { echo "FAILED: $*" >&2; exit 1; }

clean=$(make_tree clean)
python3 "$check" --root "$clean" > "$work/out" 2>&1 || fail "a clean tree was refused: $(cat "$work/out")"

uphill=$(make_tree uphill)
echo '#include "library/manager/Manager.h"' >> "$uphill/server/library/readers/Reader.h"
if python3 "$check" --root "$uphill" > "$work/out" 2>&1; then fail "an uphill include passed"; fi
grep -q 'server/library/readers/Reader.h:3: floor 1' "$work/out" || fail "the uphill include is not named: $(cat "$work/out")"

relative=$(make_tree relative)
echo '#include "../manager/Manager.h"' >> "$relative/server/library/readers/Reader.h"
if python3 "$check" --root "$relative" > "$work/out" 2>&1; then fail "an uphill include by a relative path passed"; fi

missing=$(make_tree missing)
rm -r "$missing/server/library/manager"
set +e
python3 "$check" --root "$missing" > "$work/out" 2>&1
status=$?
set -e
[ "$status" -eq 2 ] || fail "a table naming a missing folder gave $status: $(cat "$work/out")"
echo "layer check: every case as expected"
