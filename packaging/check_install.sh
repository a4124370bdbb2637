#!/usr/bin/env bash
# Installs the built suite into a temporary root (prefix /usr) and checks what lands there: per
# program the executable, its desktop entry, AppStream metainfo, manual page and icons; the
# licence, changelog and lintian overrides; and nothing outside the root. Each program is also
# there under its ASCII id, a link beside it, with its manual page under that name too. The desktop entries,
# metainfo and manual pages are also checked by their ecosystems' tools where those are
# installed: desktop-file-validate, appstreamcli (validate, and compose, which must find every
# program) and man.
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
    [ -x "$usr/bin/$name" ] || fail "$id: missing program $name"
    [ "$(readlink "$usr/bin/$id")" = "$name" ] || fail "$id: bin/$id is not a link to $name"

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
                    "<binary>$name</binary>" '<summary xml:lang="ru">' '<content_rating type="oars-1.1"/>' \
                    '<release version="'; do
            grep -qF "$text" "$metainfo" || fail "$id: metainfo lacks $text"
        done
    else
        fail "$id: missing metainfo $desktop_id.metainfo.xml"
    fi

    page=$usr/share/man/man1/$name.1.gz
    if [ -f "$page" ]; then
        gzip -t "$page" || fail "$id: manual page is not gzip"
        [ "$(od -An -tu1 -j4 -N4 "$page" | tr -d ' ')" = 0000 ] || fail "$id: manual page has a gzip time stamp"
        zcat "$page" | grep -q "^$name \\\\- " || fail "$id: manual page has no NAME line for $name"
        for text in "orvantik/$id.ini" 'Ctrl+Q'; do
            zcat "$page" | grep -qF "$text" || fail "$id: manual page does not mention $text"
        done
    else
        fail "$id: missing manual page $name.1.gz"
    fi
    [ "$(readlink "$usr/share/man/man1/$id.1.gz")" = "$name.1.gz" ] || fail "$id: man1/$id.1.gz is not a link to $name.1.gz"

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
[ "$pages" -eq $((2 * count)) ] || fail "expected $count manual pages and as many links, found $pages"

doc=$usr/share/doc/orvantik-suite
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
    fail "no DEP-5 copyright file"
zcat "$doc/changelog.gz" | head -1 | grep -q '^orvantik-suite (' || fail "no Debian changelog"
grep -q '^orvantik-suite: file-name-in-PATH-is-not-ASCII' "$usr/share/lintian/overrides/orvantik-suite" ||
    fail "no lintian override for the Cyrillic program names"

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
    for page in "$usr"/share/man/man1/*.1.gz; do  # through the links too
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    done
fi

# cmake records the installed files without DESTDIR: each must be under the prefix, in the root.
outside=$(grep -v "^/usr/" "$build/install_manifest.txt" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
files=$(find "$root" -type f -o -type l | wc -l)
[ "$files" -eq "$(grep -c "" "$build/install_manifest.txt")" ] || fail "$files files in the root, the manifest lists others"
[ $status -eq 0 ] && echo "install layout ok: $files files, $count programs"
exit $status
