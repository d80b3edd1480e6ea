#!/bin/sh
# Runs one of the UI folder's code generators so that it writes the same file for the same
# input in every clone, which is what lets clones share the compile cache:
# - rcc stamps each resource with its file's time (a checkout's); it gets a fixed one, which
#   nothing here reads;
# - qmlcachegen declares a compiled function's local variables in an order that follows pointer
#   values, so it changes from run to run; each run of those declarations (no initialisers, so
#   any order is the same code) is sorted afterwards.
set -eu
export QT_RCC_SOURCE_DATE_OVERRIDE=1
"$@"
output=
cachegen=
previous=
for argument in "$@"; do
    case "$(basename -- "$argument")" in qmlcachegen | qmlsc) cachegen=yes ;; esac
    [ "$previous" = "-o" ] && output=$argument
    previous=$argument
done
[ -n "$cachegen" ] && [ -n "$output" ] && [ -f "$output" ] || exit 0
awk '
function flush(   i, j, line) {
    for (i = 2; i <= count; i++) {
        line = run[i]
        for (j = i - 1; j >= 1 && run[j] > line; j--) run[j + 1] = run[j]
        run[j + 1] = line
    }
    for (i = 1; i <= count; i++) print run[i]
    count = 0
}
/^Q_UNUSED\(argumentsPtr\)$/ { if (count) flush(); print; declaring = 1; next }
declaring && /^[A-Za-z_][^;=()]*[ *]r[0-9]+_[0-9]+;$/ { run[++count] = $0; next }
{ if (count) flush(); declaring = 0; print }
END { if (count) flush() }
' "$output" >"$output.sorted"
mv -f "$output.sorted" "$output"
