#!/usr/bin/env bash
# Installs the built suite into a temporary root (prefix /usr) and checks what lands there: per
# program the executable, under its ASCII id, its desktop entry, AppStream metainfo, manual page
# and icons; the licence and changelog; and nothing outside the root. Every name in bin/ is
# ASCII, every command a desktop entry or metainfo names is in bin/, and every command in bin/
# has its manual page. The desktop entries, metainfo and manual pages are also checked by their
# ecosystems' tools where those are installed: desktop-file-validate, appstreamcli (validate,
# and compose, which must find every program), man, and mandb, whose index must find each page
# under the program's own name too.
#   Usage: check_install.sh <build folder> <programs.tsv: id, name, desktop id a line>
set -euo pipefail
build=$1
list=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr
status=0
fail() { echo "$*"; status=1; }
has() { command -v "$1" >/dev/null || { echo "($1 not installed: its check is skipped)"; return 1; }; }

count=$(wc -l <"$list")
while IFS=$'\t' read -r id name desktop_id; do
    program=$usr/bin/$id
    if [ -f "$program" ] && [ ! -L "$program" ] && [ -x "$program" ]; then
        # The program itself, not another's: it answers with its own name (no display needed).
        version=$(LC_ALL=C.UTF-8 "$program" --version 2>&1) || true
        [[ $version == "$name "* ]] || fail "$id: bin/$id --version printed '$version'"
    else
        fail "$id: bin/$id is not an executable file"
    fi

    entry=$usr/share/applications/$desktop_id.desktop
    if [ -f "$entry" ]; then
        for line in "Exec=$id" "Icon=$desktop_id" "StartupWMClass=$desktop_id" StartupNotify=true; do
            grep -qxF "$line" "$entry" || fail "$id: desktop entry lacks $line"
        done
        for key in GenericName 'GenericName\[ru\]' Keywords 'Keywords\[ru\]' 'Comment\[ru\]'; do
            grep -q "^$key=." "$entry" || fail "$id: desktop entry has no $key"
        done
    else
        fail "$id: missing desktop entry $desktop_id.desktop"
    fi

    metainfo=$usr/share/metainfo/$desktop_id.metainfo.xml
    if [ -f "$metainfo" ]; then
        for text in "<id>$desktop_id</id>" "<launchable type=\"desktop-id\">$desktop_id.desktop</launchable>" \
                    "<binary>$id</binary>" '<summary xml:lang="ru">' '<content_rating type="oars-1.1"/>' \
                    '<release version="'; do
            grep -qF "$text" "$metainfo" || fail "$id: metainfo lacks $text"
        done
    else
        fail "$id: missing metainfo $desktop_id.metainfo.xml"
    fi

    page=$usr/share/man/man1/$id.1.gz
    if [ -f "$page" ] && [ ! -L "$page" ]; then
        gzip -t "$page" || fail "$id: manual page is not gzip"
        [ "$(od -An -tu1 -j4 -N4 "$page" | tr -d ' ')" = 0000 ] || fail "$id: manual page has a gzip time stamp"
        zcat "$page" | grep -q "^\.TH \"$name\" 1 " || fail "$id: manual page is not titled $name"
        zcat "$page" | grep -q "^$name \\\\- " || fail "$id: manual page has no NAME line for $name"
        zcat "$page" | grep -qx "\.B $id" || fail "$id: manual page's synopsis does not name the command $id"
        for text in "orvantik/$id.ini" 'Ctrl+Q'; do
            zcat "$page" | grep -qF "$text" || fail "$id: manual page does not mention $text"
        done
    else
        fail "$id: missing manual page $id.1.gz"
    fi

    for size in 16 22 24 32 48 64 96 128 256; do
        [ -s "$usr/share/icons/hicolor/${size}x${size}/apps/$desktop_id.png" ] || fail "$id: missing icon $size"
    done
    [ -s "$usr/share/icons/hicolor/scalable/apps/$desktop_id.svg" ] || fail "$id: missing scalable icon"
done <"$list"

for kind in 'applications/*.desktop' 'metainfo/*.metainfo.xml'; do
    found=$(compgen -G "$usr/share/$kind" | wc -l)
    [ "$found" -eq "$count" ] || fail "expected $count files share/$kind, found $found"
done
pages=$(compgen -G "$usr/share/man/man1/*.1.gz" | wc -l)
[ "$pages" -eq "$count" ] || fail "expected $count manual pages, found $pages"

doc=$usr/share/doc/orvantik-suite
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
    fail "no DEP-5 copyright file"
zcat "$doc/changelog.gz" | head -1 | grep -q '^orvantik-suite (' || fail "no Debian changelog"
[ ! -e "$usr/share/lintian" ] || fail "lintian overrides installed: $(find "$usr/share/lintian" -type f)"

# What is on PATH: ASCII names only, each command with its manual page; and every command the
# desktop entries (Exec, TryExec) and the metainfo (binary) start is one of them.
for program in "$usr"/bin/*; do
    command=$(basename "$program")
    LC_ALL=C grep -q '^[!-~]*$' <<<"$command" || fail "bin/$command: the name is not ASCII"
    [ -f "$usr/share/man/man1/$command.1.gz" ] || fail "bin/$command: no manual page $command.1.gz"
done
[ "$(find "$usr/bin" -mindepth 1 | wc -l)" -eq "$count" ] ||
    fail "expected $count commands in bin/, found: $(echo $(ls "$usr/bin"))"
for entry in "$usr"/share/applications/*.desktop; do
    for command in $(sed -n 's/^\(Try\)\?Exec=\([^ ]*\).*/\2/p' "$entry"); do
        [ -x "$usr/bin/$command" ] || fail "$(basename "$entry") starts $command, which is not in bin/"
    done
done
for metainfo in "$usr"/share/metainfo/*.xml; do
    for command in $(sed -n 's|^ *<binary>\(.*\)</binary>$|\1|p' "$metainfo"); do
        [ -x "$usr/bin/$command" ] || fail "$(basename "$metainfo") provides $command, which is not in bin/"
    done
done

if has desktop-file-validate; then
    desktop-file-validate "$usr"/share/applications/*.desktop || fail "desktop-file-validate failed"
fi
if has appstreamcli; then
    for metainfo in "$usr"/share/metainfo/*.xml; do
        appstreamcli validate --no-net --no-color "$metainfo" >/dev/null || {
            appstreamcli validate --no-net --no-color "$metainfo"
            fail "$(basename "$metainfo") is not valid"
        }
    done
    catalog=$(mktemp -d)
    if appstreamcli compose --no-net --origin=orvantik-suite --prefix=/usr --result-root="$catalog" "$root" >/dev/null 2>&1; then
        components=$(zcat "$catalog/usr/share/swcatalog/xml/orvantik-suite.xml.gz" | grep -c '<component ')
        [ "$components" -eq "$count" ] || fail "appstreamcli compose found $components components, expected $count"
    else
        echo "(appstreamcli compose not available: its check is skipped)"
    fi
    rm -rf "$catalog"
fi
if has man; then
    for page in "$usr"/share/man/man1/*.1.gz; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    done
fi
if has mandb; then
    # `man часы`: the index made from the pages' NAME lines, in a copy (the root holds only what
    # is installed), must lead from each program's own name to the page of its command.
    index=$(mktemp -d)
    cp -r "$usr/share/man/." "$index"
    mandb -q "$index" 2>&1 || fail "mandb could not index the manual pages"
    while IFS=$'\t' read -r id name desktop_id; do
        found=$(LC_ALL=C.UTF-8 man -M "$index" -w "$name" 2>&1) || true
        [ "$found" = "$index/man1/$id.1.gz" ] || fail "$id: man $name finds '$found', not $id.1.gz"
    done <"$list"
    rm -rf "$index"
fi

# cmake records the installed files without DESTDIR: each must be under the prefix, in the root.
outside=$(grep -v "^/usr/" "$build/install_manifest.txt" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
files=$(find "$root" -type f -o -type l | wc -l)
[ "$files" -eq "$(grep -c "" "$build/install_manifest.txt")" ] || fail "$files files in the root, the manifest lists others"
[ $status -eq 0 ] && echo "install layout ok: $files files, $count programs"
exit $status
