#!/bin/bash
# The lists kept by hand beside the console program agree with its usage text (made from its
# tables of options and error codes): the README's synopsis and its internal-mode line, the bash
# completion's words and the options after which it completes a value, and the exit statuses
# that are error codes in both READMEs.
# Usage: usage_lists.sh UPDATE_EXE SOURCE_DIR
set -euo pipefail
exe=$1
src=$2
help=$("$exe" --help)

sorted() { sed 's/[ |]/\n/g' | grep -E '^--' | sort -u; }
synopsis=$(sed -n '/^Usage:/,/^$/p' <<<"$help")
all=$(grep -oE -- '\[--[a-z-]+' <<<"$synopsis" | tr -d '[' | sorted)
valued=$(grep -oE -- '\[--[a-z-]+ [A-Z]' <<<"$synopsis" | cut -d' ' -f1 | tr -d '[' | sorted)
internal=$(sed -n '/^Internal mode only:/,/^$/p' <<<"$help" | grep -E '^  --' | sed -E 's/   .*//' |
    grep -oE -- '--[a-z-]+' | sorted)

readme_block=$(awk '/^## The console program/ { on = 1 } on && /^```/ { if (++n == 2) exit; next }
    on && n == 1' "$src/README.md")
readme_all=$(grep -oE -- '\[--[a-z-]+' <<<"$readme_block" | tr -d '[' | sorted)
readme_internal=$(sed -n '/^internal mode only:/,$p' <<<"$readme_block" |
    grep -oE -- '\[--[a-z-]+' | tr -d '[' | sorted)

completion=$src/packaging/bash-completion/vemtra-update
completion_words=$(sed -n '/compgen -W "--/,/"/p' "$completion" | grep -oE -- '--[a-z-]+' | sorted)
completion_valued=$(sed -n '/case \$prev in/,/esac/p' "$completion" |
    grep -oE -- '^ *--[a-z|-]+\)' | tr -d ' )' | sorted)

# "the error code (10, 11, ...)", en dashes as hyphens.
statuses() { grep -oE 'the error code \([0-9, –-]+\)' | head -n 1 | sed 's/–/-/g'; }
codes=$(statuses <<<"$help")
readme_codes=$(statuses <"$src/README.md")
zip_readme_codes=$(statuses <"$src/packaging/win32/README.txt")

failed=0
same() {
    if [[ "$2" != "$3" ]]; then
        echo "$1 differs from the usage text (< usage, > list):"
        diff <(echo "$2") <(echo "$3") || true
        failed=1
    fi
}
[[ -n $all && -n $valued && -n $internal && -n $codes ]] || { echo "cannot read the usage text"; exit 1; }
same "README: the options" "$all" "$readme_all"
same "README: the internal-mode options" "$internal" "$readme_internal"
same "bash completion: the options" "$all" "$completion_words"
same "bash completion: the options with a value" "$valued" "$completion_valued"
same "README: the exit statuses" "$codes" "$readme_codes"
same "packaging/win32/README.txt: the exit statuses" "$codes" "$zip_readme_codes"
exit $failed
