#include "files/SafeName.h"

#include <QCryptographicHash>
#include <QUrl>

namespace lumvar {

namespace {

bool keeps(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The hash that stands for the cut-off part of a long name: 128 bits of SHA-256 as hex.
constexpr qsizetype hashLength = 32;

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
    if (out.size() <= maxSafeFileNameLength)
        return out;

    // Too long for one file name once an extension is added. The start stays readable and a
    // hash of the whole id keeps the name one id's alone; "~" never comes out of the encoding
    // above, so no short id's name can look like this.
    qsizetype keep = maxSafeFileNameLength - 1 - hashLength;
    // Never end inside a "%XX".
    if (keep >= 1 && out.at(keep - 1) == u'%')
        keep -= 1;
    else if (keep >= 2 && out.at(keep - 2) == u'%')
        keep -= 2;
    const QByteArray digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(hashLength);
    return out.left(keep) + u'~' + QString::fromLatin1(digest);
}

QString pathSegment(const QString &identifier)
{
    // "." and ".." would be read as "this folder" and "the folder above"; encoded, they are data.
    if (identifier == QLatin1String(".") || identifier == QLatin1String(".."))
        return QString(identifier).replace(u'.', QStringLiteral("%2E"));
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

} // namespace lumvar
