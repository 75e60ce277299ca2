#include "files/SafeName.h"

#include <QUrl>

namespace lumvar {

namespace {
bool keeps(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
} // namespace

QString safeFileName(const QString &identifier)
{
    if (identifier.isEmpty())
        return QStringLiteral("%00");
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = identifier.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (keeps(c)) {
            out += QLatin1Char(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 0x0F]);
        }
    }
    return out;
}

QString pathSegment(const QString &identifier)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

} // namespace lumvar
