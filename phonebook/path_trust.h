#pragma once

#include <QList>
#include <QString>

#include <optional>

#include <sys/types.h>

// Which places the phone book writes and trusts: those only the user (and root) controls. The
// rule is applied to a description of a path as a walk found it, one entry at a time from "/";
// the walk itself is file_access.h's.
namespace phonebook {

// One entry a walk passed: a folder it went through, a link it read, or the name it ended at.
struct PathEntry {
    enum class Kind { Folder, Link, File, Missing };
    Kind kind = Kind::Folder;
    QString path{}; // as shown to the user
    uid_t owner = 0;
    mode_t mode = 0;
    bool groupIsUser = false; // the user is the only member of its group
    int folder = -1;          // the entry of the folder holding it; -1 for "/"
};

// Why an entry cannot be trusted.
enum class Untrusted {
    ForeignFolder,   // a folder on the way is another user's, who may change anything in it
    OthersMayWrite,  // a folder on the way others may write to, without the sticky bit
    SharedBase,      // the book's folder others may write to, sticky or not
    ForeignInSticky, // in a sticky folder others may write to, the next entry is another user's
    ForeignLink,     // a link on the way is another user's
};

struct Distrust {
    int entry = -1; // the entry that fails: a folder, or a link
    Untrusted reason = Untrusted::ForeignFolder;
    int next = -1; // with ForeignInSticky, the other user's entry in it

    friend bool operator==(const Distrust &, const Distrust &) = default;
};

// The first entry of `way` that `user` cannot trust by the rule of docs/phonebook.md#trust, none
// when all can be. `base` is the index of the book's folder in `way`, or -1.
std::optional<Distrust> distrusted(const QList<PathEntry> &way, int base, uid_t user);

// The account name of a user, or the number where the system has no name for it.
QString userName(uid_t uid);

// The reason, for the user: which folder or link fails and why.
QString describe(const QList<PathEntry> &way, const Distrust &distrust);

} // namespace phonebook
