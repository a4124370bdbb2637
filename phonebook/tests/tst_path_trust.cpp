/*
 * Checks which entry on a path, if any, makes phonebook::distrusted refuse it, and with what
 * reason. Way builds each path as a list of made-up entries, so no real folders, owners or modes
 * are needed on disk. Qt Test runs rule_data first to fill the table and then calls rule once per
 * row. Expected results are indexes into the entry list, so the order of the calls on a Way
 * decides the numbers in its row.
 */
#include "path_trust.h"

#include <QTest>

#include <optional>

using phonebook::PathEntry;
using phonebook::Untrusted;

Q_DECLARE_METATYPE(QList<PathEntry>)
Q_DECLARE_METATYPE(std::optional<phonebook::Distrust>)

namespace {

constexpr uid_t user = 1000;
constexpr uid_t neighbour = 1001;

// A way from "/" that goes down one entry at a time, each held by the folder before it.
class Way {
public:
    // "/" is entry 0, owned by root and held by nothing (-1), so the first entry a test adds has
    // index 1.
    Way() { add(PathEntry::Kind::Folder, 0, 0755); }

    Way &folder(uid_t owner, mode_t mode, bool groupIsUser = false)
    {
        return add(PathEntry::Kind::Folder, owner, mode, groupIsUser);
    }
    Way &link(uid_t owner) { return add(PathEntry::Kind::Link, owner, 0777); }
    Way &file(uid_t owner) { return add(PathEntry::Kind::File, owner, 0644); }
    Way &missing() { return add(PathEntry::Kind::Missing, 0, 0); }
    // A link whose text starts again from "/".
    Way &fromRoot()
    {
        // Only the holder of the next entry changes. lastFolder_ stays, but the next folder()
        // moves it, so rows that follow a link take the base from the Way as it was before the
        // link.
        folder_ = 0;
        return *this;
    }
    // The last folder added, as the book's folder.
    int base() const { return lastFolder_; }
    operator QList<PathEntry>() const { return entries_; }

private:
    Way &add(PathEntry::Kind kind, uid_t owner, mode_t mode, bool groupIsUser = false)
    {
        // The size is read before the append, so the path carries the entry's own index: entry 4
        // gets "/4". folder_ still names the holder here, which is why it may only be updated
        // afterwards.
        entries_.append(
            {kind, QStringLiteral("/%1").arg(entries_.size()), owner, mode, groupIsUser, folder_});
        // Links, files and missing entries hold nothing, so an entry added after one of them gets
        // the same holder unless fromRoot() comes between.
        if (kind == PathEntry::Kind::Folder)
            folder_ = lastFolder_ = int(entries_.size()) - 1;
        return *this;
    }

    QList<PathEntry> entries_{};
    int folder_ = -1;
    int lastFolder_ = -1;
};

} // namespace

// The one rule for every folder and link on the way to the book and its files.
class PathTrustTests : public QObject {
    Q_OBJECT

private slots:
    void rule_data()
    {
        QTest::addColumn<QList<PathEntry>>("way");
        QTest::addColumn<int>("base");
        // This is the first entry at fault counted from "/", which may be the folder holding a
        // foreign entry and not that entry itself.
        QTest::addColumn<int>("failing"); // the entry told, -1 for none
        QTest::addColumn<Untrusted>("reason");
        // Rows without the last two arguments expect the way to be accepted; their reason is then
        // never compared.
        const auto row = [](const char *name, const Way &way, int base, int failing = -1,
                            Untrusted reason = Untrusted::ForeignFolder) {
            // The conversion is written out because the stream operator takes its type from the
            // argument, and a Way would not match the column's type.
            QTest::newRow(name) << QList<PathEntry>(way) << base << failing << reason;
        };
        // Entries 0 to 3, with the base at 3, so whatever is added to a copy starts at 4. The
        // builder calls change the object they are called on, hence the copies in the rows.
        Way own;
        own.folder(0, 0755).folder(user, 0700).folder(user, 0700);
        row("the user's own folders", Way(own).file(user), own.base());
        row("a file of another user in the user's folder", Way(own).file(neighbour), own.base());
        // Same mode 0770 as sharedGroup below; only the groupIsUser flag turns the refusal into
        // acceptance.
        Way groupOfTheUser;
        groupOfTheUser.folder(user, 0700).folder(user, 0770, true);
        row("book's folder writable by a group of the user alone", Way(groupOfTheUser).file(user),
            groupOfTheUser.base());
        Way sharedGroup;
        sharedGroup.folder(user, 0700).folder(user, 0770);
        row("book's folder writable by a group of others", Way(sharedGroup).file(user), sharedGroup.base(),
            sharedGroup.base(), Untrusted::SharedBase);
        // The sticky bit does not excuse the book's folder itself, while a sticky folder further
        // up is accepted in inTemporary.
        Way rootsTeamFolder;
        rootsTeamFolder.folder(0, 01777);
        row("book's folder a sticky team folder of root's", Way(rootsTeamFolder).file(user),
            rootsTeamFolder.base(), rootsTeamFolder.base(), Untrusted::SharedBase);
        row("book's folder a sticky team folder of root's, no file yet", Way(rootsTeamFolder).missing(),
            rootsTeamFolder.base(), rootsTeamFolder.base(), Untrusted::SharedBase);
        Way ownSticky;
        ownSticky.folder(user, 01777);
        row("book's folder sticky, the user's, writable by all", Way(ownSticky).file(user), ownSticky.base(),
            ownSticky.base(), Untrusted::SharedBase);
        // Both entry 1 and the base, entry 2, are at fault; the row pins down that the one nearer
        // to "/" is told.
        Way neighboursBase;
        neighboursBase.folder(0, 0777).folder(neighbour, 0777);
        row("program folder writable by all, book's folder another user's", neighboursBase,
            neighboursBase.base(), 1, Untrusted::OthersMayWrite);
        Way neighboursPrivateBase;
        neighboursPrivateBase.folder(neighbour, 0700);
        row("book's folder another user's", neighboursPrivateBase, neighboursPrivateBase.base(), 1);
        Way aboveOfAnother;
        aboveOfAnother.folder(neighbour, 0755).folder(user, 0700);
        row("a folder above of another user", Way(aboveOfAnother).file(user), aboveOfAnother.base(), 1);
        Way inTemporary;
        inTemporary.folder(0, 01777).folder(user, 0700);
        row("the user's folder in a sticky folder", Way(inTemporary).file(user), inTemporary.base());
        Way rootsInTemporary;
        rootsInTemporary.folder(0, 01777).folder(0, 0755).folder(user, 0700);
        row("root's folder in a sticky folder", Way(rootsInTemporary).file(user), rootsInTemporary.base());
        // The sticky folder, entry 1, is told and not the neighbour's folder inside it, entry 2.
        Way theirsInTemporary;
        theirsInTemporary.folder(0, 01777).folder(neighbour, 0755).folder(user, 0700);
        row("another user's folder in a sticky folder", Way(theirsInTemporary).file(user),
            theirsInTemporary.base(), 1, Untrusted::ForeignInSticky);
        // With nothing at the end of the way there is no book's folder, so the base is -1.
        Way missingInTemporary;
        missingInTemporary.folder(0, 01777);
        row("a missing folder in a sticky folder", Way(missingInTemporary).missing(), -1);
        Way missingInOpen;
        missingInOpen.folder(0, 0777);
        row("a missing folder in a folder writable by all", Way(missingInOpen).missing(), -1, 1,
            Untrusted::OthersMayWrite);
        // base/ab.dll -> /shared/sub/ab.dll, "shared" a sticky folder all may write to.
        const auto throughShared = [&](uid_t linkOwner, uid_t subOwner) {
            // After own's 0 to 3 come the link at 4, the shared folder at 5, the sub folder at 6
            // and the file at 7. A foreign link therefore fails at 4, and a foreign sub folder at
            // 5, its holder.
            Way way(own);
            way.link(linkOwner).fromRoot().folder(0, 01777).folder(subOwner, 0755).file(user);
            return way;
        };
        row("the user's link to the user's folder in a sticky folder", throughShared(user, user), own.base());
        row("root's link on the way", throughShared(0, user), own.base());
        row("another user's link on the way", throughShared(neighbour, user), own.base(), 4,
            Untrusted::ForeignLink);
        row("the user's link to another user's folder in a sticky folder", throughShared(user, neighbour),
            own.base(), 5, Untrusted::ForeignInSticky);
        // The neighbour's file is refused here because its holder is sticky and writable by all;
        // in the user's own 0700 folder the same owner is accepted.
        Way fileInShared(own);
        fileInShared.link(user).fromRoot().folder(0, 01777).file(neighbour);
        row("the user's link to another user's file in a sticky folder", fileInShared, own.base(), 5,
            Untrusted::ForeignInSticky);
        // Mode 0757 gives write access to others but not to the group, and has no sticky bit.
        Way openTarget(own);
        openTarget.link(user).fromRoot().folder(user, 0757).file(user);
        row("the user's link into a folder others may write to", openTarget, own.base(), 5,
            Untrusted::OthersMayWrite);
    }
    void rule()
    {
        QFETCH(QList<PathEntry>, way);
        QFETCH(int, base);
        QFETCH(int, failing);
        QFETCH(Untrusted, reason);
        const std::optional<phonebook::Distrust> found = phonebook::distrusted(way, base, user);
        // QCOMPARE leaves the function on a mismatch, so below this line failing equals the index
        // of the entry found.
        QCOMPARE(found ? found->entry : -1, failing);
        if (found) {
            QCOMPARE(found->reason, reason);
            // The closing quote is part of the search so that a longer path cannot pass for a
            // shorter one: "/1»" is not found in "/10»".
            QVERIFY(phonebook::describe(way, *found).contains(way[failing].path + u'»'));
        }
    }
};

QTEST_MAIN(PathTrustTests)
#include "tst_path_trust.moc"
