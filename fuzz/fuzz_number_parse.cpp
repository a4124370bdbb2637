// Fuzzes the leading-number parse and the number text: any input parses without a crash, and
// whatever number text a window shows parses back to the value it shows.

#include "numbers.h"

#include <QLocale>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void requireShownValueParsesBack(double value)
{
    if (!std::isfinite(value))
        return;
    const QString shown = common::numberText(value);
    const std::optional<double> parsed = common::parseLeadingNumber(shown);
    // The text holds 15 significant digits, so it stands for the value rounded to them; next to
    // the largest double that rounding leaves the range, and the parse must say so.
    const QByteArray rounded = QString::number(value, 'g', 15).toLatin1();
    double expected = 0;
    if (std::from_chars(rounded.begin(), rounded.end(), expected).ec == std::errc::result_out_of_range) {
        if (parsed)
            std::abort();
        return;
    }
    if (!parsed || *parsed != expected)
        std::abort();
    if (common::numberText(*parsed) != shown)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QLocale locales[] = {QLocale(QStringLiteral("ru_RU")), QLocale::c()};
    for (const QLocale &locale : locales) {
        QLocale::setDefault(locale);
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
        if (const std::optional<double> value = common::parseLeadingNumber(text))
            requireShownValueParsesBack(*value);
        if (size >= sizeof(double)) {
            double raw = 0;
            std::memcpy(&raw, data, sizeof raw);
            requireShownValueParsesBack(raw);
        }
    }
    return 0;
}
