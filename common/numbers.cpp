#include "numbers.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <string>

namespace common {
namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

QString withLocaleSeparator(QString text) { return text.replace(u'.', QLocale().decimalPoint()); }

// Rough decimal order of magnitude of the scanned digits, to tell an overflow from an underflow
// when the conversion reports a value out of range.
long long decimalOrder(const std::string &mantissa, long long exponent)
{
    const auto point = mantissa.find('.');
    const long long integerDigits =
        point == std::string::npos ? static_cast<long long>(mantissa.size()) : static_cast<long long>(point);
    long long position = 0;
    for (char c : mantissa) {
        if (c == '.')
            continue;
        if (c != '0')
            break;
        ++position;
    }
    return integerDigits - position - 1 + exponent;
}

} // namespace

std::optional<double> parseLeadingNumber(QStringView text)
{
    const QString separator = QLocale().decimalPoint();
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;

    std::string scanned; // ASCII copy of the accepted part, with '.' as the decimal point
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            scanned += '-';
        ++i;
    }
    const auto signLength = scanned.size();
    bool anyDigit = false;
    while (i < text.size() && isDigit(text[i])) {
        scanned += char(text[i++].unicode());
        anyDigit = true;
    }
    const bool pointHere = i < text.size() && (text[i] == u'.' || text.mid(i).startsWith(separator));
    if (pointHere) {
        const qsizetype afterPoint = i + (text[i] == u'.' ? 1 : separator.size());
        qsizetype j = afterPoint;
        std::string fraction;
        while (j < text.size() && isDigit(text[j]))
            fraction += char(text[j++].unicode());
        if (anyDigit || !fraction.empty()) {
            scanned += '.';
            scanned += fraction;
            anyDigit = true;
            i = j;
        }
    }
    if (!anyDigit)
        return 0.0;
    const std::string mantissa = scanned.substr(signLength);

    long long exponent = 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        std::string exponentText = "e";
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-'))
            exponentText += char(text[j++].unicode());
        const qsizetype firstDigit = j;
        while (j < text.size() && isDigit(text[j])) {
            exponentText += char(text[j].unicode());
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (text[j].unicode() - u'0');
            ++j;
        }
        if (j > firstDigit) {
            scanned += exponentText;
            if (exponentText[1] == '-')
                exponent = -exponent;
        } else {
            exponent = 0;
        }
    }

    double value = 0;
    const auto [end, error] = std::from_chars(scanned.data(), scanned.data() + scanned.size(), value);
    Q_UNUSED(end);
    if (error == std::errc::result_out_of_range) {
        if (decimalOrder(mantissa, exponent) > 0)
            return std::nullopt;
        return scanned.front() == '-' ? -0.0 : 0.0; // underflow is a tiny value, not a failure
    }
    return value;
}

QString numberText(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    return withLocaleSeparator(QString::number(value, 'G', 15));
}

QString singleText(float value)
{
    if (value == 0)
        return QStringLiteral("0");
    return withLocaleSeparator(QString::number(double(value), 'G', 7));
}

QString formatOneDecimal(double value) { return withLocaleSeparator(QString::number(value, 'f', 1)); }

QString faultMessage(MathFault fault)
{
    switch (fault) {
    case MathFault::DivisionByZero:
        return QStringLiteral("Деление на ноль");
    case MathFault::Overflow:
        return QStringLiteral("Переполнение: число вне допустимого диапазона");
    case MathFault::NegativeSquareRoot:
        return QStringLiteral("Нельзя извлечь квадратный корень из отрицательного числа");
    }
    return {};
}

Outcome Outcome::of(double result)
{
    if (std::isfinite(result))
        return {result, std::nullopt};
    return {0, MathFault::Overflow};
}

Outcome quotient(double dividend, double divisor)
{
    if (divisor == 0)
        return {0, MathFault::DivisionByZero};
    return Outcome::of(dividend / divisor);
}

Outcome squareRoot(double value)
{
    if (value < 0)
        return {0, MathFault::NegativeSquareRoot};
    return {std::sqrt(value), std::nullopt};
}

} // namespace common
