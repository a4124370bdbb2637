/*
 * Turns text into doubles and doubles into text, and wraps division and square root so that a
 * failure comes back as a fault rather than an infinity or NaN. Parsing runs one NumberScan over
 * the text: each step moves a shared read position and appends to an ASCII copy, which is
 * converted once at the end. The steps depend on that order, blanks, sign, mantissa, exponent,
 * since later ones rely on offsets the earlier ones recorded.
 */
#include "numbers.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace common {
namespace {

// ASCII digits only, unlike QChar::isDigit, so that the scanner can narrow an accepted character
// to char without loss.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// QString::number writes '.' in every locale and no group separators, so the only point replaced
// is the decimal one.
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
    // For "123.4" and exponent 2 this gives 3 - 0 - 1 + 2 = 4, as in 1.234E4; for "0.001" three
    // zeros are passed, giving 1 - 3 - 1 = -3.
    return integerDigits - position - 1 + exponent;
}

// Scans the leading number of a text into an ASCII copy with '.' as the decimal point, which
// std::from_chars then converts, whatever the C locale.
class NumberScan {
public:
    explicit NumberScan(QStringView text) : text_(text), separator_(QLocale().decimalPoint()) {}

    void skipBlanks()
    {
        while (at() && isBlank(*at()))
            ++next_;
    }

    void takeSign()
    {
        // std::from_chars rejects a leading plus, so a plus is consumed without being copied.
        if (at() == u'+' || at() == u'-') {
            if (at() == u'-')
                scanned_ += '-';
            ++next_;
        }
        signLength_ = scanned_.size();
    }

    // Digits with an optional decimal point and digits; false when there is no digit at all.
    bool takeMantissa()
    {
        const bool integerDigits = takeDigits(scanned_);
        const qsizetype pointLength = at() == u'.'                              ? 1
                                      : text_.mid(next_).startsWith(separator_) ? separator_.size()
                                                                                : 0;
        if (pointLength > 0) {
            qsizetype afterFraction = next_ + pointLength;
            std::string fraction;
            while (afterFraction < text_.size() && isDigit(text_[afterFraction]))
                fraction += char(text_[afterFraction++].unicode());
            // "5." and ".5" both count, but a lone point leaves the position where it was and
            // yields no number.
            if (integerDigits || !fraction.empty()) {
                scanned_ += '.' + fraction;
                next_ = afterFraction;
                return true;
            }
        }
        return integerDigits;
    }

    // An exponent, taken only when digits follow the e and its optional sign.
    void takeExponent()
    {
        if (at() != u'e' && at() != u'E')
            return;
        qsizetype digitsAt = next_ + 1;
        const bool negative = digitsAt < text_.size() && text_[digitsAt] == u'-';
        if (digitsAt < text_.size() && (text_[digitsAt] == u'+' || negative))
            ++digitsAt;
        // Returning before anything is changed leaves the e unread, so "2em" scans as 2.
        if (digitsAt >= text_.size() || !isDigit(text_[digitsAt]))
            return;
        mantissaEnd_ = scanned_.size();
        scanned_ += negative ? "e-" : "e";
        next_ = digitsAt;
        std::string digits;
        takeDigits(digits);
        scanned_ += digits;
        // The cap keeps a long run of digits from overflowing exponent_; the conversion itself
        // still sees every digit in scanned_.
        for (char digit : digits)
            exponent_ = std::min(exponent_ * 10 + (digit - '0'), 1'000'000'000LL);
        if (negative)
            exponent_ = -exponent_;
    }

    // The scanned number; none when it is beyond the range of a double, 0 when it is too small.
    std::optional<double> value() const
    {
        double value = 0;
        const auto [end, error] = std::from_chars(scanned_.data(), scanned_.data() + scanned_.size(), value);
        Q_UNUSED(end);
        if (error != std::errc::result_out_of_range)
            return value;
        // Without an exponent mantissaEnd_ is still npos, and substr then runs to the end of the
        // text.
        const std::string mantissa = scanned_.substr(signLength_, mantissaEnd_ - signLength_);
        // Values out of range lie far from 1 on either side, so the sign of the order is enough:
        // 1e400 gives 400 and no value, 1e-400 gives -400 and zero.
        if (decimalOrder(mantissa, exponent_) > 0)
            return std::nullopt;
        return scanned_.front() == '-' ? -0.0 : 0.0; // underflow is a tiny value, not a failure
    }

private:
    // Empty at the end of the text; an empty optional equals no character, so callers can compare
    // without a bounds check.
    std::optional<QChar> at() const
    {
        return next_ < text_.size() ? std::optional<QChar>(text_[next_]) : std::nullopt;
    }

    bool takeDigits(std::string &into)
    {
        const qsizetype first = next_;
        while (at() && isDigit(*at()))
            into += char(text_[next_++].unicode());
        return next_ > first;
    }

    // A view, so the caller's text must outlive the scan.
    QStringView text_;
    QString separator_;
    qsizetype next_ = 0;
    std::string scanned_;
    std::string::size_type signLength_ = 0;
    std::string::size_type mantissaEnd_ = std::string::npos;
    long long exponent_ = 0;
};

} // namespace

std::optional<double> parseLeadingNumber(QStringView text)
{
    NumberScan scan{text};
    scan.skipBlanks();
    scan.takeSign();
    if (!scan.takeMantissa())
        return 0.0;
    scan.takeExponent();
    return scan.value();
}

QString numberText(double value)
{
    // Negative zero also compares equal to 0, which keeps "-0" from appearing.
    if (value == 0)
        return QStringLiteral("0");
    return withLocaleSeparator(QString::number(value, 'G', 15));
}

QString singleText(float value)
{
    if (value == 0)
        return QStringLiteral("0");
    // Seven digits hide the error that widening exposes: 0.1f would show as 0.100000001490116 with
    // fifteen.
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
    // NaN is not finite either, so it too is reported as Overflow.
    if (std::isfinite(result))
        return {result, std::nullopt};
    return {0, MathFault::Overflow};
}

Outcome quotient(double dividend, double divisor)
{
    // Tested before dividing, because the infinity or NaN from a zero divisor would otherwise be
    // reported as Overflow.
    if (divisor == 0)
        return {0, MathFault::DivisionByZero};
    return Outcome::of(dividend / divisor);
}

Outcome squareRoot(double value)
{
    if (value < 0)
        return {0, MathFault::NegativeSquareRoot};
    // The root of a finite, non-negative value is finite, so this skips the check in Outcome::of.
    return {std::sqrt(value), std::nullopt};
}

} // namespace common
