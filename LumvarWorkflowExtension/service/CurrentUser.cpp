#include "service/CurrentUser.h"

#include "service/JsonReader.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace lumvar {

namespace {

// Grapheme clusters, so an accented letter or an emoji with modifiers counts as one character.
QStringList graphemes(const QString &text, int limit)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (clusters.size() < limit) {
        const qsizetype end = finder.toNextBoundary();
        if (end < 0 || end <= start)
            break;
        clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

QStringList words(const QString &text)
{
    QStringList result;
    QString current;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!current.isEmpty())
                result.append(std::exchange(current, QString()));
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        result.append(current);
    return result;
}

} // namespace

CurrentUser CurrentUser::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return CurrentUser{
        .id = reader.required<QString>("id"),
        .name = reader.optional<QString>("name"),
        .email = reader.required<QString>("email"),
        .image = reader.optional<QUrl>("image"),
    };
}

QString CurrentUser::displayName() const
{
    if (name) {
        const QString trimmed = name->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    const qsizetype at = email.indexOf(u'@');
    return at < 0 ? email : email.left(at);
}

QString CurrentUser::initials() const
{
    const QString display = displayName();
    const QStringList parts = words(display);
    QString result;
    if (parts.size() >= 2) {
        result = graphemes(parts.at(0), 1).join(QString()) + graphemes(parts.at(1), 1).join(QString());
    } else {
        result = graphemes(display, 2).join(QString());
    }
    return result.toUpper();
}

} // namespace lumvar
