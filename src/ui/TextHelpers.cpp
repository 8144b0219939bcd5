#include "ui/TextHelpers.h"

#include "values/Conventions.h"

#include <QFile>
#include <QStringEncoder>

#include <cmath>
#include <random>

namespace rovanta {

namespace {

// One generator for the process, seeded once: re-seeding before each draw (from the clock, say) would
// make the four draws of one id nearly equal.
std::mt19937_64& idGenerator()
{
    static std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed { device(), device(), device(), device(), device(), device(), device(), device() };
        return std::mt19937_64(seed);
    }();
    return generator;
}

} // namespace

QString StampToDateText(const QVariant& stamp)
{
    const QString text = ValueText(stamp);
    return text.mid(0, 4) + QLatin1Char('-') + text.mid(4, 2) + QLatin1Char('-') + text.mid(6, 2);
}

double RandomId()
{
    // A whole draw from [0, 10^10) is the whole part of r * 10^10 for r uniform in [0, 1), without the
    // rounding that could push r * 10^10 up to 10^10 itself.
    std::uniform_int_distribution<qint64> draw(0, 9'999'999'999LL);
    auto& generator = idGenerator();
    qint64 sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += draw(generator);
    return static_cast<double>(sum);
}

bool WriteLinesFile(const QStringList& lines, const QString& path, QString* error)
{
    const auto fail = [error](const QFile& file) {
        if (error)
            *error = file.errorString();
        return false;
    };

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(file);

    QStringEncoder encode(QStringConverter::System);
    for (const QString& line : lines) {
        if (TrimText(line).isEmpty())
            break;
        const QByteArray bytes = encode(line + QStringLiteral("\r\n"));
        if (file.write(bytes) != bytes.size())
            return fail(file);
    }
    if (!file.flush())
        return fail(file);
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail(file);
    return true;
}

qsizetype CharacterCount(const QString& text)
{
    qsizetype count = 0;
    for (QChar c : text) {
        if (!c.isLowSurrogate())
            ++count;
    }
    return count;
}

QStringList SpecialityNames()
{
    return { QStringLiteral("Gynecology"),        QStringLiteral("Pediatrics"),        QStringLiteral("Oncology"),
             QStringLiteral("Orthopedics"),       QStringLiteral("Internal Medicine"), QStringLiteral("Pharmacology"),
             QStringLiteral("Clinical Pharmacy"), QStringLiteral("Toxocology") };
}

} // namespace rovanta
