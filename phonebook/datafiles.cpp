/*
 * Turns the two data files of a phone book folder into lists of lines and back, keeping a file's
 * encoding as long as the text can be stored in it and recognised again. Reading first settles a
 * save that stopped halfway, then sends each file's bytes through detection, decoding and line
 * splitting. Saving writes and flushes the new files under pending names before the first rename,
 * names ahead of numbers. That order is what recovery depends on: the pending files still present
 * are its only evidence of how far a save got.
 */
#include "datafiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace phonebook {
namespace {

// The characters of bytes 0x80 to 0xFF in code page 1251; 0x00 to 0x7F are ASCII.
constexpr std::array<char16_t, 128> cp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

// The byte of each character below U+2200 in code page 1251; 0 where it has none (the
// character U+0000 itself is ASCII and never looked up here).
const std::array<unsigned char, 0x2200> &cp1251Bytes()
{
    static const auto table = [] {
        std::array<unsigned char, 0x2200> bytes{};
        // The largest character in the table is U+2122, so each index stays below 0x2200. For
        // example, i = 57 stores 0xB9 at U+2116.
        for (int i = 0; i < 128; ++i)
            bytes[cp1251High[i]] = static_cast<unsigned char>(0x80 + i);
        return bytes;
    }();
    return table;
}

// Stops at the first character without a byte and leaves what was appended before it in `out`, so
// a caller drops `out` when this returns false.
bool appendCp1251(QByteArray &out, QStringView text)
{
    const auto &bytes = cp1251Bytes();
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 0x80) {
            out.append(char(code));
            continue;
        }
        // The size test comes first, as it guards the lookup; it also turns away surrogates, and
        // with them every character above U+FFFF.
        if (code >= bytes.size() || bytes[code] == 0)
            return false;
        out.append(char(bytes[code]));
    }
    return true;
}

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";
// The explicit length leaves out the literal's terminating zero.
constexpr QByteArrayView bom(byteOrderMark, 3);
constexpr char lineEnd[] = "\r\n";

bool isAscii(QByteArrayView bytes)
{
    for (const char byte : bytes)
        if (static_cast<unsigned char>(byte) >= 0x80)
            return false;
    return true;
}

// UTF-8 with every character kept, a U+FEFF at the start included.
QString decodeUtf8(QByteArrayView bytes, bool *valid = nullptr)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // The conversion runs when the QString is made, so hasError() has an answer only after this
    // line.
    QString text = decoder(bytes);
    if (valid)
        *valid = !decoder.hasError();
    return text;
}

// Each line gets its ending, the last one too: "a" and "b" become the six bytes of "a\r\nb\r\n".
// Only code page 1251 can give no result; the UTF-8 forms always return bytes.
std::optional<QByteArray> encodeLines(const QStringList &lines, Encoding encoding)
{
    QByteArray out;
    if (encoding == Encoding::Utf8WithBom)
        out.append(bom);
    for (const QString &line : lines) {
        if (encoding == Encoding::Cp1251) {
            if (!appendCp1251(out, line))
                return std::nullopt;
        } else {
            out.append(line.toUtf8());
        }
        out.append(lineEnd);
    }
    return out;
}

QString joinPath(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(folder + u'/' + name);
}

// Goes through QFile's own name encoding, so that the standard library and QFile mean the same
// file.
std::filesystem::path fileSystemPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Reads errno, so it has to run before another system call can change it.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Writes a whole file and waits until it is on disk. Returns the reason of a failure.
QString writeDurably(const QString &path, const QByteArray &bytes, const QString &permissionsFrom)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    // A short write counts as a failure. The flush hands QFile's buffer to the kernel; without it
    // fsync() would miss the bytes still held in the process.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString();
    if (::fsync(file.handle()) != 0)
        return systemError();
    file.close();
    // The rename puts this new file in the old one's place, so the old permissions are copied
    // here; a first save has none to copy.
    if (QFileInfo::exists(permissionsFrom))
        file.setPermissions(QFile::permissions(permissionsFrom));
    return {};
}

// Makes the renames done in a folder durable, in the order they were done.
QString syncFolder(const QString &folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        return systemError();
    const bool synced = ::fsync(descriptor) == 0;
    // Taken before close(), which may overwrite errno.
    QString reason = synced ? QString() : systemError();
    ::close(descriptor);
    return reason;
}

// Replaces an existing target in one step, which QFile::rename() refuses to do. A reason may also
// come from the folder sync, when the rename itself is already done.
QString replaceFile(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(fileSystemPath(from), fileSystemPath(to), error);
    if (error)
        return QString::fromStdString(error.message());
    return syncFolder(QFileInfo(to).path());
}

DataFile readDataFile(const QString &path)
{
    // A missing file is no error: it is returned with nothing but its path set.
    DataFile data{.path = path};
    if (!QFileInfo::exists(path))
        return data;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        data.readError = file.errorString();
        return data;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error; without this check a cut-off file would
    // pass for the whole book.
    if (file.error() != QFileDevice::NoError) {
        data.readError = file.errorString();
        return data;
    }
    DecodedFile decoded = decodeFile(bytes);
    data.lines = std::move(decoded.lines);
    data.encoding = decoded.encoding;
    return data;
}

// A save stopped between the two renames left the new numbers file under its temporary name,
// its names twin already in place: completing it gives the new pair. Any other leftover means the
// old pair is untouched, and the leftovers are dropped. Returns the reason completing failed.
QString completeInterruptedSave(const QString &namesPath, const QString &numbersPath)
{
    const bool namesPending = QFileInfo(pendingPath(namesPath)).isFile();
    const bool numbersPending = QFileInfo(pendingPath(numbersPath)).isFile();
    // Names are renamed first, so tel.dll.new without ab.dll.new places the stop between the two
    // renames. If this rename fails, tel.dll.new stays and the next call tries again.
    if (numbersPending && !namesPending)
        return replaceFile(pendingPath(numbersPath), numbersPath);
    QFile::remove(pendingPath(namesPath));
    QFile::remove(pendingPath(numbersPath));
    return {};
}

} // namespace

// One character for each byte, and no byte fails: 0xC0 takes entry 64, U+0410.
QString decodeCp1251(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        *out++ = QChar(value < 0x80 ? char16_t(value) : cp1251High[value - 0x80]);
    }
    return text;
}

std::optional<QByteArray> encodeCp1251(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    if (!appendCp1251(out, text))
        return std::nullopt;
    return out;
}

Encoding detectEncoding(QByteArrayView bytes)
{
    if (bytes.startsWith(bom))
        return Encoding::Utf8WithBom;
    // An empty or ASCII file also lands here, so Cyrillic added to it later is saved in code page
    // 1251.
    if (isAscii(bytes))
        return Encoding::Cp1251;
    // Cyrillic in code page 1251 seldom forms valid UTF-8: "Да" is C4 E0, and E0 cannot follow C4.
    // A chance match such as D0 94 is still taken for UTF-8, which encodeFile() guards against
    // when writing.
    bool valid = false;
    decodeUtf8(bytes, &valid);
    return valid ? Encoding::Utf8 : Encoding::Cp1251;
}

QStringList splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        lines.append(text.sliced(start, i - start).toString());
        // Takes "\r\n" as one ending; otherwise each such pair would add an empty line.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Keeps a last line that has no ending. Text that ends in a break adds nothing here, so the
    // lines encodeLines() wrote come back without an extra empty one.
    if (start < text.size())
        lines.append(text.sliced(start).toString());
    return lines;
}

DecodedFile decodeFile(const QByteArray &bytes)
{
    const Encoding encoding = detectEncoding(bytes);
    switch (encoding) {
    case Encoding::Utf8WithBom:
        // The mark is cut off here because decodeUtf8() would keep it as the first character.
        return {splitLines(decodeUtf8(QByteArrayView(bytes).sliced(bom.size()))), encoding};
    case Encoding::Utf8:
        return {splitLines(decodeUtf8(bytes)), encoding};
    case Encoding::Cp1251:
        break;
    }
    return {splitLines(decodeCp1251(bytes)), encoding};
}

// Tries the preferred encoding and keeps it only if detectEncoding() would read the bytes back the
// same way. The line "Р”" in code page 1251 is D0 94, which reads as UTF-8, so the file is written
// as UTF-8 with a mark instead.
EncodedFile encodeFile(const QStringList &lines, Encoding preferred)
{
    if (preferred != Encoding::Utf8WithBom) {
        if (std::optional<QByteArray> bytes = encodeLines(lines, preferred)) {
            // An ASCII-only UTF-8 file reads back as 1251, which is the same text.
            const Encoding readBack = detectEncoding(*bytes);
            const bool same = preferred == Encoding::Utf8 ? readBack != Encoding::Utf8WithBom
                                                          : readBack == Encoding::Cp1251;
            if (same)
                return {std::move(*bytes), preferred};
        }
    }
    // UTF-8 encoding always gives a result, so the dereference holds, and the mark is the first
    // thing detection looks for.
    return {*encodeLines(lines, Encoding::Utf8WithBom), Encoding::Utf8WithBom};
}

QString dataFolder(const QString &programFolder)
{
    const QString beside = programFolder + QStringLiteral("/base");
    // An existing folder beside the program wins; the per-user one may not exist until
    // savePhoneBook() creates it.
    if (QFileInfo(beside).isDir())
        return QDir::toNativeSeparators(beside);
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                    + QStringLiteral("/base"));
}

// Stays in the target's folder, so the rename never crosses file systems, and is a fixed name, so
// a later run can find it.
QString pendingPath(const QString &path) { return path + QStringLiteral(".new"); }

PhoneBook readPhoneBook(const QString &folder)
{
    const QString namesPath = joinPath(folder, QStringLiteral("ab.dll"));
    const QString numbersPath = joinPath(folder, QStringLiteral("tel.dll"));
    // Has to come before the reads, or new names could be paired with old numbers.
    const QString unfinished = completeInterruptedSave(namesPath, numbersPath);
    PhoneBook book{folder, readDataFile(namesPath), readDataFile(numbersPath)};
    if (!unfinished.isEmpty() && book.numbers.replaceable())
        book.numbers.readError = unfinished;
    return book;
}

// Returns nothing on success. A failure before the first rename leaves the old pair in place; one
// between the renames leaves tel.dll.new for the next save or read to finish. Of `book` only the
// encodings are updated, not the lines.
std::optional<SaveFailure> savePhoneBook(PhoneBook &book, const QStringList &names,
                                         const QStringList &numbers, const FaultInjector &fault)
{
    // Holds references, so a change to `file` reaches the caller's book.
    struct Part {
        DataFile &file;
        const QStringList &lines;
        SaveStep written;
        SaveStep replaced;
        Encoding encoding = Encoding::Cp1251;
    };
    Part parts[] = {{book.names, names, SaveStep::NamesWritten, SaveStep::NamesReplaced},
                    {book.numbers, numbers, SaveStep::NumbersWritten, SaveStep::NumbersReplaced}};
    const auto failure = [&](SaveStep step) -> QString { return fault ? fault(step) : QString(); };

    if (!QDir().mkpath(book.folder))
        return SaveFailure{book.folder, QStringLiteral("не удалось создать папку")};
    // An earlier attempt of this run may have stopped between its renames: finish it first, so
    // that the pair on disk is whole again before new temporary files are written.
    if (const QString reason = completeInterruptedSave(book.names.path, book.numbers.path); !reason.isEmpty())
        return SaveFailure{book.numbers.path, reason};
    // Both files are complete on disk before either is renamed. A file that is not replaceable is
    // passed over in both loops.
    for (Part &part : parts) {
        if (!part.file.replaceable())
            continue;
        EncodedFile encoded = encodeFile(part.lines, part.file.encoding);
        part.encoding = encoded.encoding;
        QString reason = writeDurably(pendingPath(part.file.path), encoded.bytes, part.file.path);
        if (reason.isEmpty())
            reason = failure(part.written);
        if (!reason.isEmpty())
            return SaveFailure{part.file.path, reason};
    }
    for (Part &part : parts) {
        if (!part.file.replaceable())
            continue;
        QString reason = replaceFile(pendingPath(part.file.path), part.file.path);
        if (reason.isEmpty())
            reason = failure(part.replaced);
        if (!reason.isEmpty())
            return SaveFailure{part.file.path, reason};
        // Set only once the new file is in place, so a switch to UTF-8 with a mark carries over to
        // the next save.
        part.file.encoding = part.encoding;
    }
    return std::nullopt;
}

} // namespace phonebook
