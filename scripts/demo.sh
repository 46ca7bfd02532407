#!/usr/bin/env bash
# The main job on the embedded default: the installed programs, the SQLite registry in the
# user's folder and a session bus of its own.
set -euo pipefail
prefix=${PREFIX:-$HOME/.local}
export PATH="$prefix/bin:$PATH"

echo "== completion flag: belltap -EndConvert"
varnreg add 'HKCU\Software\Varnholt\DLLs\Ferrox' /v EndConvert /t REG_SZ /d FALSE /f >/dev/null
belltap -EndConvert
varnreg query 'HKCU\Software\Varnholt\DLLs\Ferrox' /v EndConvert
