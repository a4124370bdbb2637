#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The phone book's two data files: the names file ab.dll and the numbers file tel.dll, one entry
// a line, line i of one pairing with line i of the other. Plain functions, no widgets.
namespace phonebook {

enum class Encoding { Cp1251, Utf8, Utf8WithBom };

// Code page 1251, every byte value included: 0x98, which the code page leaves unassigned,
// stands for U+0098 so that it survives a round trip.
QString decodeCp1251(QByteArrayView bytes);
// The text in code page 1251, or nothing when it holds a character the code page cannot store.
std::optional<QByteArray> encodeCp1251(QStringView text);

// How a file's bytes are read: UTF-8 after a byte-order mark, or when the whole file is valid
// UTF-8 holding non-ASCII text; code page 1251 otherwise.
Encoding detectEncoding(QByteArrayView bytes);

// The lines of a text ended by CR LF, LF or a lone CR. A last line without a terminator is a
// line; a terminator at the very end adds no empty line after it.
QStringList splitLines(QStringView text);

struct DecodedFile {
    QStringList lines{};
    Encoding encoding = Encoding::Cp1251;
};
DecodedFile decodeFile(const QByteArray &bytes);

struct EncodedFile {
    QByteArray bytes{};
    Encoding encoding = Encoding::Cp1251;
};
// Every line followed by CR LF, in the preferred encoding when that stores every character and
// reads back as itself; otherwise in UTF-8 with a byte-order mark, which loses nothing.
EncodedFile encodeFile(const QStringList &lines, Encoding preferred);

// One data file as this run found it.
struct DataFile {
    QString path{};
    QStringList lines{};
    Encoding encoding = Encoding::Cp1251; // a file that does not exist yet is written in 1251
    QString readError{}; // why an existing file could not be read; such a file is never replaced

    bool replaceable() const { return readError.isEmpty(); }
};

struct PhoneBook {
    QString folder{};
    DataFile names{};
    DataFile numbers{};
};

// The folder `base` beside the program when it exists, else `base` in the user's data folder.
QString dataFolder(const QString &programFolder);

// Reads both files of a folder. A missing folder or file is an empty list. A save that was
// interrupted between its two renames is completed first, so the pair is always whole.
PhoneBook readPhoneBook(const QString &folder);

// The steps of a save, in order, after each of which a test may inject a fault.
enum class SaveStep { NamesWritten, NumbersWritten, NamesReplaced, NumbersReplaced };
// Returns the reason to fail a step with, or an empty text to let the save go on.
using FaultInjector = std::function<QString(SaveStep)>;

struct SaveFailure {
    QString path{};
    QString reason{};
};

// Replaces both files with the lists as one change: both new files are written completely and
// flushed to disk beside the old ones under fixed temporary names before either is renamed over
// its old file, names first. A crash at any moment leaves the old pair or the new pair at the
// next read. Files that could not be read are left untouched. Creates the folder when needed.
std::optional<SaveFailure> savePhoneBook(PhoneBook &book, const QStringList &names,
                                         const QStringList &numbers, const FaultInjector &fault = {});

// The temporary name a new file is written under before it replaces `path`.
QString pendingPath(const QString &path);

} // namespace phonebook
