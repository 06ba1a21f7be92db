#!/bin/sh
# Checks which folder may include which: the core (media/, measure/, analysis/, export/), the project
# file (project/) and the command-line tool include no Qt header and nothing of the window; each folder includes only the folders below
# it. Prints every include that breaks a rule and exits 1 if there is one.
#   tools/check-layout.sh [SOURCE_DIR]
set -eu
cd "${1:-$(dirname "$0")/..}"

# folder: the project folders its files may include (besides its own)
rules="
media:
measure:
analysis:
export:measure analysis optics media
track:media measure
optics:measure media
project:measure media
cli:media measure export analysis track optics project
tools:
widgets:media measure
app:media measure analysis export project widgets track optics
"
qt_free="media measure analysis export track optics project cli tools"

status=0
for folder in $qt_free; do
    if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$folder"/*.h "$folder"/*.cpp 2>/dev/null; then
        echo "  ^ $folder/ includes a Qt header: it must build without Qt." >&2
        status=1
    fi
done

violations=$(echo "$rules" | while IFS=: read -r folder allowed; do
    [ -n "$folder" ] || continue
    grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]+/' "$folder"/*.h "$folder"/*.cpp 2>/dev/null |
        while IFS= read -r line; do
            included=$(echo "$line" | sed -E 's/.*#[[:space:]]*include[[:space:]]*"([a-z]+)\/.*/\1/')
            case " $folder $allowed " in
            *" $included "*) ;;
            *) echo "$line" && echo "  ^ $folder/ may not include $included/ (allowed: $folder $allowed)" ;;
            esac
        done
done)
if [ -n "$violations" ]; then
    echo "$violations" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "Layout: every include keeps to its folder's rule."
exit "$status"
