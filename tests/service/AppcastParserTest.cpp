#include "service/AppcastParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace lumvar;

namespace {

const std::string sparkleNamespace = R"(xmlns:sparkle="urn:lumvar:xml-namespaces:sparkle")";

QByteArray feed(const std::string &channelContent, const std::string &rootAttributes = sparkleNamespace)
{
    return QByteArray::fromStdString(R"(<?xml version="1.0" encoding="utf-8"?>)"
                                     "\n<rss version=\"2.0\" " + rootAttributes + ">\n<channel>\n<title>Lumvar</title>\n" +
                                     channelContent + "\n</channel>\n</rss>\n");
}

std::string enclosureItem(const std::string &attributes)
{
    return "<item><title>t</title><enclosure url=\"https://example.org/a.zip\" " + attributes + "/></item>\n";
}

std::string nested(int levels, const std::string &inner)
{
    std::string open;
    std::string close;
    for (int i = 0; i < levels; ++i) {
        open += "<x>";
        close += "</x>";
    }
    return open + inner + close;
}

struct Row
{
    const char *name;
    QByteArray feed;
    std::optional<AppcastRelease> expected;
};

void expectRows(const std::vector<Row> &rows)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto release = AppcastParser::parse(row.feed);
        EXPECT_EQ(release.has_value(), row.expected.has_value());
        if (release && row.expected) {
            EXPECT_EQ(release->build, row.expected->build);
            EXPECT_EQ(release->shortVersion, row.expected->shortVersion);
        }
    }
}

} // namespace

TEST(AppcastParser, ReadsTheNewestReleaseFromTheFeed)
{
    const std::vector<Row> rows = {
        {"greatest build, the earliest of equals",
         feed(enclosureItem(R"(sparkle:version="120" sparkle:shortVersionString="1.2")")
              + enclosureItem(R"(sparkle:version="130" sparkle:shortVersionString="1.3")")
              + enclosureItem(R"(sparkle:version="130" sparkle:shortVersionString="1.3-late")")),
         AppcastRelease{130, QStringLiteral("1.3")}},
        {"an item without a build is skipped; no short version shows the build",
         feed(enclosureItem(R"(sparkle:shortVersionString="9.9")") + enclosureItem(R"(sparkle:version="130")")),
         AppcastRelease{130, QStringLiteral("130")}},
        {"an unreadable sparkle:version is not replaced by version",
         feed(enclosureItem(R"(sparkle:version="1.2" version="12" sparkle:shortVersionString="1.2")")), std::nullopt},
        {"plain attributes when the sparkle ones are absent",
         feed(enclosureItem(R"(version="+15" shortVersionString="1.5")")), AppcastRelease{15, QStringLiteral("1.5")}},
        {"an empty short version is kept", feed(enclosureItem(R"(sparkle:version="5" sparkle:shortVersionString="")")),
         AppcastRelease{5, QString()}},
        {"elements after the enclosure win, their text trimmed",
         feed("<item><enclosure sparkle:version=\"1\" sparkle:shortVersionString=\"0.1\"/>"
              "<sparkle:version>\n  140\n</sparkle:version>"
              "<sparkle:shortVersionString> 1.4 &amp; more </sparkle:shortVersionString></item>"),
         AppcastRelease{140, QStringLiteral("1.4 & more")}},
        {"an enclosure after the elements wins",
         feed("<item><sparkle:version>140</sparkle:version><enclosure sparkle:version=\"141\"/></item>"),
         AppcastRelease{141, QStringLiteral("141")}},
        {"an element version with empty or unreadable text keeps the attribute's",
         feed("<item><enclosure sparkle:version=\"7\"/><sparkle:version> </sparkle:version>"
              "<sparkle:version>7.1</sparkle:version></item>"),
         AppcastRelease{7, QStringLiteral("7")}},
        {"a capitalised Version outside the namespace is not a build",
         feed("<item><Version>150</Version></item>"), std::nullopt},
        {"character references are text", feed("<item><sparkle:version>&#49;&#54;0</sparkle:version></item>"),
         AppcastRelease{160, QStringLiteral("160")}},
        {"CDATA contributes no text", feed("<item><sparkle:version><![CDATA[170]]></sparkle:version></item>"),
         std::nullopt},
        {"versions outside an item count for nothing",
         feed("<sparkle:version>999</sparkle:version><enclosure sparkle:version=\"999\"/>"
              + enclosureItem(R"(sparkle:version="3")")),
         AppcastRelease{3, QStringLiteral("3")}},
        {"no items", feed(""), std::nullopt},
        {"empty bytes", QByteArray(), std::nullopt},
    };
    expectRows(rows);
}

TEST(AppcastParser, AFaultyFeedGivesNothingWhateverCameBefore)
{
    const std::string complete = enclosureItem(R"(sparkle:version="130" sparkle:shortVersionString="1.3")");
    const std::vector<Row> rows = {
        {"complete items then an unclosed element",
         QByteArray::fromStdString("<rss " + sparkleNamespace + "><channel>" + complete + "<item><enclosure sparkle:version=\"99\">"),
         std::nullopt},
        {"mismatched end tag", feed(complete + "<item></channel>"), std::nullopt},
        {"undeclared sparkle prefix", feed(complete, ""), std::nullopt},
        {"text after the root", feed(complete) + "trailing", std::nullopt},
        {"not XML", QByteArray("{\"version\": 130}"), std::nullopt},
    };
    expectRows(rows);
}

TEST(AppcastParser, AHostileFeedGivesNothingAndEndsQuickly)
{
    const std::string item = enclosureItem(R"(sparkle:version="130" sparkle:shortVersionString="1.3")");
    std::string laughs = "<!DOCTYPE rss [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 12; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + std::string("&l") + std::to_string(i - 1) + ";" +
                  std::string("&l") + std::to_string(i - 1) + ";&l" + std::to_string(i - 1) + ";\">";
    laughs += "]>";
    const QByteArray padding(AppcastParser::maximumFeedBytes, ' ');

    const std::vector<Row> rows = {
        {"nested entity expansion",
         QByteArray::fromStdString(laughs + "<rss " + sparkleNamespace + "><channel><item><sparkle:version>130</sparkle:version>"
                                   "<sparkle:shortVersionString>&l12;</sparkle:shortVersionString></item></channel></rss>"),
         std::nullopt},
        {"external entity",
         QByteArray::fromStdString("<!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><rss " + sparkleNamespace +
                                   "><channel><item><enclosure sparkle:version=\"130\" sparkle:shortVersionString=\"1\"/>"
                                   "<sparkle:shortVersionString>&x;</sparkle:shortVersionString></item></channel></rss>"),
         std::nullopt},
        {"a harmless document type is refused too",
         "<!DOCTYPE rss>\n" + feed(item).mid(feed(item).indexOf("<rss")), std::nullopt},
        {"undeclared entity", feed("<item><sparkle:version>130</sparkle:version><title>&x;</title></item>"), std::nullopt},
        {"nesting within the bound", feed(nested(AppcastParser::maximumDepth - 4, item)), AppcastRelease{130, QStringLiteral("1.3")}},
        {"nesting one beyond the bound", feed(nested(AppcastParser::maximumDepth - 3, item)), std::nullopt},
        {"very deep nesting", feed(nested(200000, item)), std::nullopt},
        {"larger than the bound", feed(item) + padding, std::nullopt},
        {"just within the bound", feed(item) + padding.left(AppcastParser::maximumFeedBytes - feed(item).size()),
         AppcastRelease{130, QStringLiteral("1.3")}},
    };
    expectRows(rows);
}

TEST(AppcastParser, ReadsDecimalIntegersByTheBuildNumberRule)
{
    struct DecimalRow
    {
        const char16_t *text;
        std::optional<std::int64_t> expected;
    };
    const DecimalRow rows[] = {
        {u"130", 130},
        {u"+5", 5},
        {u"-5", -5},
        {u"007", 7},
        {u"9223372036854775807", INT64_MAX},
        {u"-9223372036854775808", INT64_MIN},
        {u"9223372036854775808", std::nullopt},
        {u"-9223372036854775809", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        {u"", std::nullopt},
        {u"+", std::nullopt},
        {u"-", std::nullopt},
        {u"+-5", std::nullopt},
        {u" 5", std::nullopt},
        {u"5 ", std::nullopt},
        {u"1.0.3", std::nullopt},
        {u"12a", std::nullopt},
        {u"0x10", std::nullopt},
        {u"\u0661\u0662", std::nullopt},   // Arabic-Indic digits
        {u"\uFF15", std::nullopt},         // full-width five
    };
    for (const DecimalRow &row : rows) {
        const QString text = QString::fromUtf16(row.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(parseDecimalInteger(text), row.expected);
    }
}
