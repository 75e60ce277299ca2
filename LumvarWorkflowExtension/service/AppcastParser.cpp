#include "service/AppcastParser.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <limits>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

namespace {

std::optional<QString> attribute(const QXmlStreamAttributes &attributes, QStringView qualifiedName)
{
    for (const QXmlStreamAttribute &candidate : attributes) {
        if (candidate.qualifiedName() == qualifiedName)
            return candidate.value().toString();
    }
    return std::nullopt;
}

// What the feed has told us so far. Within one item a later source of the build or the short
// version overrides an earlier one, in document order.
class FeedState
{
public:
    void startElement(const QXmlStreamReader &reader)
    {
        const QString name = reader.name().toString().toLower();
        if (name == u"item"_s) {
            m_inItem = true;
            m_build.reset();
            m_shortVersion.reset();
        }
        m_text.clear();
        if (m_inItem && name == u"enclosure"_s)
            readEnclosure(reader.attributes());
    }

    void characters(QStringView text)
    {
        if (m_inItem)
            m_text.append(text);
    }

    void endElement(const QXmlStreamReader &reader)
    {
        if (m_inItem) {
            const QString text = m_text.trimmed();
            const QString name = reader.name().toString().toLower();
            const QStringView namespaceUri = reader.namespaceUri();
            const QStringView qualifiedName = reader.qualifiedName();
            if (name == u"version"_s
                && (namespaceUri.contains(u"sparkle"_s) || qualifiedName.contains(u"version"_s))) {
                if (const auto build = parseDecimalInteger(text))
                    m_build = build;
            } else if (name == u"shortversionstring"_s
                       && (namespaceUri.contains(u"sparkle"_s)
                           || qualifiedName.toString().toLower().contains(u"shortversionstring"_s))) {
                m_shortVersion = text;
            } else if (name == u"item"_s) {
                if (m_build)
                    m_releases.push_back({*m_build, m_shortVersion.value_or(QString::number(*m_build))});
                m_inItem = false;
            }
        }
        m_text.clear();
    }

    [[nodiscard]] std::optional<AppcastRelease> newest() const
    {
        if (m_releases.empty())
            return std::nullopt;
        // max_element keeps the first of equal builds.
        return *std::max_element(m_releases.begin(), m_releases.end(),
                                 [](const AppcastRelease &a, const AppcastRelease &b) { return a.build < b.build; });
    }

private:
    void readEnclosure(const QXmlStreamAttributes &attributes)
    {
        // A present but unreadable "sparkle:version" is not replaced by the plain attribute.
        auto version = attribute(attributes, u"sparkle:version"_s);
        if (!version)
            version = attribute(attributes, u"version"_s);
        if (version) {
            if (const auto build = parseDecimalInteger(*version))
                m_build = build;
        }
        auto shortVersion = attribute(attributes, u"sparkle:shortVersionString"_s);
        if (!shortVersion)
            shortVersion = attribute(attributes, u"shortVersionString"_s);
        if (shortVersion)
            m_shortVersion = std::move(shortVersion);
    }

    std::vector<AppcastRelease> m_releases;
    bool m_inItem = false;
    std::optional<std::int64_t> m_build;
    std::optional<QString> m_shortVersion;
    QString m_text;
};

} // namespace

std::optional<std::int64_t> parseDecimalInteger(QStringView text)
{
    qsizetype index = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        index = 1;
    }
    if (index == text.size())
        return std::nullopt;

    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t limit = negative ? largest + 1 : largest;
    std::uint64_t magnitude = 0;
    for (; index < text.size(); ++index) {
        const char16_t c = text[index].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - u'0');
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<std::int64_t>(magnitude);
    if (magnitude == largest + 1)
        return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

std::optional<AppcastRelease> AppcastParser::parse(const QByteArray &feed)
{
    if (feed.size() > maximumFeedBytes)
        return std::nullopt;

    QXmlStreamReader reader(feed);
    reader.setNamespaceProcessing(true);
    FeedState state;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > maximumDepth)
                reader.raiseError(u"The feed is nested too deeply."_s);
            else
                state.startElement(reader);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            state.endElement(reader);
            break;
        case QXmlStreamReader::Characters:
            // CDATA sections carry no version text in a feed we accept.
            if (!reader.isCDATA())
                state.characters(reader.text());
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // Declared entities are how a feed makes the reader expand or fetch things; a feed
            // needs none of them.
            reader.raiseError(u"The feed declares a document type."_s);
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return state.newest();
}

} // namespace lumvar
