#include "workflow/DroppedClip.h"

#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>

#include <pugixml.hpp>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

namespace {

// A clip's XML is a few kilobytes; a whole library export is far below this. Anything larger
// is not worth parsing on the main thread during a drop.
constexpr qsizetype maximumXMLBytes = 8 * 1024 * 1024;

/// The complete text as a C-locale number: no leading white space, nothing left over.
std::optional<double> parseNumber(const QString &text)
{
    if (text.isEmpty() || text.front().isSpace())
        return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    const QByteArray bytes = text.toUtf8();
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

/// The first node of `query`, as text; none when there is no node or the query fails.
std::optional<QString> firstValue(const pugi::xml_document &document, const char *query)
{
    try {
        const pugi::xpath_node node = document.select_node(query);
        if (!node)
            return std::nullopt;
        if (node.attribute())
            return QString::fromUtf8(node.attribute().value());
        return QString::fromUtf8(node.node().text().get());
    } catch (...) {
        // Out of memory on a hostile document, say: a failing query counts as no node.
        return std::nullopt;
    }
}

std::optional<QUrl> urlFrom(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

std::optional<double> durationFrom(const std::optional<QString> &text)
{
    return text ? parseFCPXMLDuration(*text) : std::nullopt;
}

/// A local file that exists and whose content is some kind of video.
bool isLocalMovieFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    if (!info.isFile())
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (type.name().startsWith("video/"_L1))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(),
                       [](const QString &name) { return name.startsWith("video/"_L1); });
}

} // namespace

const QStringList &DroppedClip::acceptedPasteboardTypes()
{
    static const QStringList types{
        u"com.apple.finalcutpro.xml.v1-11"_s,
        u"com.apple.finalcutpro.xml.v1-10"_s,
        u"com.apple.finalcutpro.xml.v1-9"_s,
        u"com.apple.finalcutpro.xml"_s,
    };
    return types;
}

std::optional<DroppedClip> DroppedClip::fromPasteboard(const QMimeData &pasteboard)
{
    const QStringList offered = pasteboard.formats();
    for (const QString &type : acceptedPasteboardTypes()) {
        if (!offered.contains(type))
            continue;
        const QByteArray data = pasteboard.data(type);
        if (data.isEmpty())
            continue;
        if (auto clip = fromFCPXML(data))
            return clip;
    }

    // Only local movie files: anything else dragged in (text, images, remote addresses) is not
    // a clip.
    for (const QUrl &url : pasteboard.urls()) {
        if (isLocalMovieFile(url))
            return DroppedClip{QFileInfo(url.toLocalFile()).fileName(), std::nullopt, url};
    }
    return std::nullopt;
}

std::optional<DroppedClip> DroppedClip::fromFCPXML(const QByteArray &xml)
{
    if (xml.isEmpty() || xml.size() > maximumXMLBytes)
        return std::nullopt;
    // pugixml never loads a DTD or expands entities beyond the five predefined ones and
    // character references, and it parses without recursion, so neither entity tricks nor deep
    // nesting can make it fetch anything, blow up or overflow the stack.
    pugi::xml_document document;
    if (!document.load_buffer(xml.constData(), static_cast<size_t>(xml.size())))
        return std::nullopt;

    std::optional<QUrl> mediaURL = urlFrom(firstValue(document, "//resources/asset/media-rep/@src"));
    if (!mediaURL)
        mediaURL = urlFrom(firstValue(document, "//resources/asset/@src"));

    QString name;
    for (const char *query : {"//asset-clip/@name", "//clip/@name", "//resources/asset/@name"}) {
        if (const auto value = firstValue(document, query); value && !value->isEmpty()) {
            name = *value;
            break;
        }
    }

    std::optional<double> duration = durationFrom(firstValue(document, "//asset-clip/@duration"));
    if (!duration)
        duration = durationFrom(firstValue(document, "//resources/asset/@duration"));

    if (name.isEmpty()) {
        if (!mediaURL)
            return std::nullopt;
        name = mediaURL->fileName(QUrl::FullyDecoded);
    }
    return DroppedClip{name, duration, mediaURL};
}

QString DroppedClip::durationText() const
{
    // Beyond this a timecode means nothing, and converting larger or non-finite values to an
    // integer would be undefined behaviour.
    constexpr double longestShown = 1.0e12;
    if (!durationSeconds || !std::isfinite(*durationSeconds) || *durationSeconds < 0
        || *durationSeconds >= longestShown)
        return u"Unknown duration"_s;
    const double seconds = *durationSeconds;
    const auto whole = static_cast<std::int64_t>(seconds);
    const auto frames = static_cast<int>((seconds - static_cast<double>(whole)) * 30.0);
    const auto pad = [](std::int64_t value) { return QString::number(value).rightJustified(2, u'0'); };
    return pad(whole / 3600) + u':' + pad((whole / 60) % 60) + u':' + pad(whole % 60) + u':' + pad(frames);
}

std::optional<double> parseFCPXMLDuration(const QString &text)
{
    QString trimmed = text;
    if (trimmed.endsWith(u's'))
        trimmed.chop(1);
    if (const auto number = parseNumber(trimmed))
        return number;
    const QStringList pieces = trimmed.split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const auto numerator = parseNumber(pieces[0]);
    const auto denominator = parseNumber(pieces[1]);
    if (!numerator || !denominator || *denominator == 0)
        return std::nullopt;
    return *numerator / *denominator;
}

} // namespace lumvar
