/*
 * Turns QVariant values into text by fixed rules, and reads numbers out of typed text. ValueText
 * is the base that every text form builds on. TrimText trims its result, and CsvText and SqlText
 * then rewrite that trimmed text for export or queries. LeadingNumber parses the number a text
 * starts with, RoundHalfEven makes it whole, and SyidFromText joins the two. ToInt16 and
 * TextToInt16 fit a value into 16 bits or give nullopt.
 */
#include "values/Conventions.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace rovanta {

namespace {

// Removes only U+0020 at each end; QString::trimmed would also drop tabs and line breaks, which
// TrimText keeps.
QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString ValueText(const QVariant& value)
{
    // A null or invalid value gives "" rather than a default such as "0".
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Whole numbers read back as plain digits (20140106, not 2.0140106e+07).
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(d, 'f', 0);
        // Fractions and huge values keep 15 significant digits: 2.5 gives "2.5", and 1e15, no
        // longer below the bound, gives "1e+15".
        return QString::number(d, 'g', 15);
    }
    default:
        break;
    }
    // A type with no string conversion gives "" instead of whatever toString returns.
    if (!value.canConvert<QString>())
        return {};
    return value.toString();
}

QString TrimText(const QVariant& value)
{
    return trimBlanks(ValueText(value));
}

QString CsvText(const QVariant& value)
{
    QString text = TrimText(value);
    text.replace(QLatin1Char(','), QLatin1Char(';'));
    text = trimBlanks(text);
    // Only CR LF pairs are joined; a lone CR or LF stays. Trimming comes first, so a trailing pair
    // still becomes "|||".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("|||"));
    return text;
}

QString SqlText(const QVariant& value)
{
    QString text = TrimText(value);
    // The blanks come after trimming, so they stay at the ends: "'ab'" gives " ab ".
    text.replace(QLatin1Char('\''), QLatin1Char(' '));
    return text;
}

double LeadingNumber(const QString& text)
{
    QString compact;
    compact.reserve(text.size());
    for (QChar c : text) {
        // Blanks, tabs and line breaks are dropped everywhere, so "1 2.5" reads as 12.5.
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            compact.append(c);
    }

    // Longest prefix of the form [+-]digits[.digits][(e|d)[+-]digits].
    const auto isDigit
        = [&](qsizetype i) { return i < compact.size() && compact.at(i).isDigit() && compact.at(i).unicode() < 128; };
    qsizetype i = 0;
    if (i < compact.size() && (compact.at(i) == QLatin1Char('+') || compact.at(i) == QLatin1Char('-')))
        ++i;
    const qsizetype digitsStart = i;
    while (isDigit(i))
        ++i;
    bool anyDigit = i > digitsStart;
    if (i < compact.size() && compact.at(i) == QLatin1Char('.')) {
        const qsizetype fractionStart = ++i;
        while (isDigit(i))
            ++i;
        anyDigit = anyDigit || i > fractionStart;
    }
    // A lone sign or dot gives 0, as does text with no leading digit.
    if (!anyDigit)
        return 0.0;
    qsizetype end = i;
    // The exponent counts only when digits follow it: "12e" reads 12, and "1.5d2" reads 150.
    if (i < compact.size() && QStringLiteral("eEdD").contains(compact.at(i))) {
        qsizetype j = i + 1;
        if (j < compact.size() && (compact.at(j) == QLatin1Char('+') || compact.at(j) == QLatin1Char('-')))
            ++j;
        const qsizetype exponentStart = j;
        while (isDigit(j))
            ++j;
        if (j > exponentStart)
            end = j;
    }
    QString number = compact.left(end);
    for (QChar& c : number) {
        if (c == QLatin1Char('d') || c == QLatin1Char('D'))
            c = QLatin1Char('e');
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    // An overflow such as "1e999" gives 0, not infinity.
    return ok && std::isfinite(value) ? value : 0.0;
}

double RoundHalfEven(double value)
{
    // The default floating-point rounding mode rounds halves to even.
    return std::nearbyint(value);
}

double SyidFromText(const QString& text)
{
    // "100.5abc" reads 100.5, which rounds to 100.
    return RoundHalfEven(LeadingNumber(text));
}

std::optional<qint16> ToInt16(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = RoundHalfEven(value);
    // The range is checked after rounding: 32767.4 fits as 32767, but 32767.5 rounds to the even
    // 32768 and gives nullopt.
    if (rounded < std::numeric_limits<qint16>::min() || rounded > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return static_cast<qint16>(rounded);
}

std::optional<qint16> TextToInt16(const QVariant& value)
{
    const QString text = TrimText(value);
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The whole text must parse, so "100abc" gives nullopt here, where LeadingNumber would read
    // 100.
    const double number = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return ToInt16(number);
}

} // namespace rovanta
