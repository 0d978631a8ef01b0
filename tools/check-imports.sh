#!/bin/bash
# Fails when a Windows executable imports a DLL that is not part of Windows itself.
set -euo pipefail
objdump=$1 exe=$2
allowed='^(kernel32|user32|gdi32|comctl32|comdlg32|advapi32|shell32|ole32|oleaut32|uxtheme|msvcrt|ucrtbase|ws2_32|setupapi|shlwapi|version|winmm|cfgmgr32|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
mapfile -t dlls < <("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
[ ${#dlls[@]} -gt 0 ] || { echo "no imports found in $exe"; exit 1; }
bad=0
for d in "${dlls[@]}"; do
  if [[ ! $d =~ $allowed ]]; then echo "non-system DLL imported: $d"; bad=1; fi
done
echo "$(basename "$exe") imports: ${dlls[*]}"
exit $bad
