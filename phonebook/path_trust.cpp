/*
 * Judges from the entries of a walked path whether users other than the given one and root could
 * tamper with it, and words the reason for display. A failure found by distrusted() holds only
 * indexes, so describe() needs the same list to turn it into text. The verdict rests on the
 * recorded owners and modes alone; the system is asked only for account names.
 */
#include "path_trust.h"

#include <pwd.h>
#include <sys/stat.h>

namespace phonebook {
namespace {

bool ownedBy(const PathEntry &entry, uid_t user) { return entry.owner == user || entry.owner == 0; }

bool othersMayWrite(const PathEntry &folder)
{
    // Mode 0775 passes when the group is the user's own, while 0777 fails whatever the group.
    return (folder.mode & S_IWOTH) != 0 || ((folder.mode & S_IWGRP) != 0 && !folder.groupIsUser);
}

} // namespace

QString userName(uid_t uid)
{
    struct passwd entry = {};
    struct passwd *found = nullptr;
    char buffer[1024];
    // The name points into the local buffer, so it is copied before returning; a record too big
    // for the buffer gives an error and so the number.
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

std::optional<Distrust> distrusted(const QList<PathEntry> &way, int base, uid_t user)
{
    // Each entry after the folder holding it, so that the first folder from "/" that fails is
    // the one told.
    for (int i = 0; i < way.size(); ++i) {
        const PathEntry &entry = way[i];
        if (entry.folder >= 0 && othersMayWrite(way[entry.folder])) {
            const PathEntry &folder = way[entry.folder];
            // A root-owned folder of mode 1777 gets past this, and its entry's owner decides.
            if ((folder.mode & S_ISVTX) == 0)
                return Distrust{entry.folder, Untrusted::OthersMayWrite};
            // Nobody else may remove or rename the user's entry in a sticky folder; a missing
            // one the user makes.
            if (entry.kind != PathEntry::Kind::Missing && !ownedBy(entry, user))
                return Distrust{entry.folder, Untrusted::ForeignInSticky, i};
        }
        if (entry.kind == PathEntry::Kind::Link && !ownedBy(entry, user))
            return Distrust{i, Untrusted::ForeignLink};
        if (entry.kind == PathEntry::Kind::Folder && !ownedBy(entry, user))
            return Distrust{i, Untrusted::ForeignFolder};
        // The sticky bit does not excuse the base, unlike the folders above it.
        if (i == base && othersMayWrite(entry))
            return Distrust{i, Untrusted::SharedBase};
    }
    return std::nullopt;
}

QString describe(const QList<PathEntry> &way, const Distrust &distrust)
{
    const PathEntry &entry = way[distrust.entry];
    switch (distrust.reason) {
    case Untrusted::ForeignFolder:
        return QStringLiteral("папка «%1» принадлежит пользователю «%2»")
            .arg(entry.path, userName(entry.owner));
    case Untrusted::OthersMayWrite:
    case Untrusted::SharedBase:
        return QStringLiteral("в папку «%1» могут писать другие пользователи").arg(entry.path);
    case Untrusted::ForeignInSticky:
        // One arg() call fills all places in a single pass, so a "%2" inside a path stays as it
        // is.
        return QStringLiteral("в папке «%1», куда могут писать другие, «%2» принадлежит пользователю «%3»")
            .arg(entry.path, way[distrust.next].path, userName(way[distrust.next].owner));
    case Untrusted::ForeignLink:
        return QStringLiteral("символьная ссылка «%1» принадлежит пользователю «%2»")
            .arg(entry.path, userName(entry.owner));
    }
    return {};
}

} // namespace phonebook
