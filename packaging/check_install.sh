#!/usr/bin/env bash
# Installs the built suite into a temporary prefix and checks what lands there: every program,
# a valid desktop entry for each, the icon in every size, and nothing outside the prefix.
#   Usage: check_install.sh <build folder> <programs.txt>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
while read -r program; do
    [ -x "$prefix/bin/$program" ] || { echo "missing program: $program"; status=1; }
done <"$2"

entries=("$prefix"/share/applications/*.desktop)
[ ${#entries[@]} -eq "$(wc -l <"$2")" ] || { echo "expected $(wc -l <"$2") desktop entries, found ${#entries[@]}"; status=1; }
for entry in "${entries[@]}"; do
    desktop-file-validate "$entry" || status=1
    program=$(sed -n 's/^Exec=//p' "$entry")
    [ -x "$prefix/bin/$program" ] || { echo "$(basename "$entry") starts a missing program: $program"; status=1; }
done

for size in 16 22 24 32 48 64 128 256; do
    [ -s "$prefix/share/icons/hicolor/${size}x${size}/apps/orvantik-suite.png" ] || { echo "missing icon $size"; status=1; }
done
[ -s "$prefix/share/icons/hicolor/scalable/apps/orvantik-suite.svg" ] || { echo "missing scalable icon"; status=1; }

outside=$(grep -v "^$prefix/" "$build/install_manifest.txt" || true)
[ -z "$outside" ] || { echo "installed outside the prefix: $outside"; status=1; }
[ $status -eq 0 ] && echo "install layout ok: $(wc -l <"$build/install_manifest.txt") files"
exit $status
