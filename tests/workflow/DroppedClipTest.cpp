#include "workflow/DroppedClip.h"

#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;
using test::Fixture;
using test::MediaFixtures;

namespace {

const QString v1_11 = u"com.apple.finalcutpro.xml.v1-11"_s;
const QString v1_10 = u"com.apple.finalcutpro.xml.v1-10"_s;
const QString unversioned = u"com.apple.finalcutpro.xml"_s;

TEST(DroppedClipTest, AcceptedTypesNewestFirst)
{
    EXPECT_EQ(DroppedClip::acceptedPasteboardTypes(),
              (QStringList{v1_11, v1_10, u"com.apple.finalcutpro.xml.v1-9"_s, unversioned}));
}

TEST(DroppedClipTest, ParsesDurations)
{
    const struct
    {
        const char *text;
        std::optional<double> expected;
    } cases[] = {
        {"3003/600s", 5.005}, {"3003//600s", 5.005}, {"/3003/600", 5.005}, {"10s", 10.0}, {"10", 10.0},
        {"2.5s", 2.5},        {"1/0s", {}},         {"1/-0s", {}},        {"a/b", {}},   {"1/2/3s", {}},
        {" 5s", {}},          {"5 s", {}},          {"", {}},             {"s", {}},     {"5ss", {}},
        {"1,5s", {}},
    };
    for (const auto &row : cases) {
        const auto parsed = parseFCPXMLDuration(QString::fromUtf8(row.text));
        ASSERT_EQ(parsed.has_value(), row.expected.has_value()) << row.text;
        if (parsed) {
            EXPECT_DOUBLE_EQ(*parsed, *row.expected) << row.text;
        }
    }
}

TEST(DroppedClipTest, DurationText)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        std::optional<double> seconds;
        const char *expected;
    } cases[] = {
        {5.5, "00:00:05:15"},  {65.5, "00:01:05:15"},           {5.02, "00:00:05:00"},
        {3725.999, "01:02:05:29"}, {{}, "Unknown duration"},    {inf, "Unknown duration"},
        {std::nan(""), "Unknown duration"}, {1e300, "Unknown duration"}, {-1.0, "Unknown duration"},
    };
    for (const auto &row : cases)
        EXPECT_EQ(DroppedClip({u"c"_s, row.seconds, {}}).durationText(), QString::fromUtf8(row.expected));
}

QByteArray clipXML(const char *body)
{
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE fcpxml><fcpxml version="1.11">)") + body
        + "</fcpxml>";
}

TEST(DroppedClipTest, ReadsTheHostXML)
{
    const QUrl escaped(u"file:///tmp/My%20Media/Shot%201.mov"_s);
    const struct
    {
        const char *label;
        QByteArray xml;
        std::optional<DroppedClip> expected;
    } cases[] = {
        {"media-rep src, asset-clip name and duration",
         clipXML(R"(<resources><asset id="r2" name="Asset" src="file:///other.mov" duration="1s">
                      <media-rep kind="original-media" src="file:///tmp/My%20Media/Shot%201.mov"/></asset></resources>
                    <library><event><project><sequence><spine>
                      <asset-clip ref="r2" name="Shot 1" duration="3003/600s"/></spine></sequence></project></event></library>)"),
         DroppedClip{u"Shot 1"_s, 5.005, escaped}},
        {"resources only",
         clipXML(R"(<resources><asset name="Beach" src="file:///m/beach.mov" duration="10s"/></resources>)"),
         DroppedClip{u"Beach"_s, 10.0, QUrl(u"file:///m/beach.mov"_s)}},
        {"src without any name gives the unescaped file name",
         clipXML(R"(<resources><asset><media-rep src="file:///tmp/My%20Media/Shot%201.mov"/></asset></resources>)"),
         DroppedClip{u"Shot 1.mov"_s, {}, escaped}},
        {"an empty asset-clip name falls through to clip, an unparsable duration to the asset's",
         clipXML(R"(<resources><asset name="Asset" duration="4s"/></resources>
                    <asset-clip name="" duration="x"/><clip name="Clip"/>)"),
         DroppedClip{u"Clip"_s, 4.0, {}}},
        {"an unparsable media-rep src falls back to the asset's src",
         clipXML(R"(<resources><asset src="file:///m/a.mov"><media-rep src="http://exa mple/%zz"/></asset></resources>)"),
         DroppedClip{u"a.mov"_s, {}, QUrl(u"file:///m/a.mov"_s)}},
        {"neither name nor src", clipXML(R"(<resources><asset duration="4s"/></resources>)"), std::nullopt},
        {"malformed", QByteArray("<fcpxml><resources><asset name=\"x\"></fcpxml>"), std::nullopt},
        {"not XML", QByteArray("\x00\x01garbage", 9), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto &row : cases)
        EXPECT_EQ(DroppedClip::fromFCPXML(row.xml), row.expected) << row.label;
}

TEST(DroppedClipTest, HostileXMLGivesNoClipAndNoHarm)
{
    // Entities are neither expanded nor fetched: the name stays the literal reference text or
    // the document is refused, and nothing is read from the file system.
    const QByteArray external = R"(<?xml version="1.0"?><!DOCTYPE fcpxml [<!ENTITY x SYSTEM "file:///etc/passwd">]>
        <fcpxml><asset-clip name="&x;"/></fcpxml>)";
    const auto fromExternal = DroppedClip::fromFCPXML(external);
    if (fromExternal) {
        EXPECT_FALSE(fromExternal->name.contains(u"root"_s));
    }

    QByteArray laughs = R"(<?xml version="1.0"?><!DOCTYPE l [<!ENTITY a "aaaaaaaaaa">)";
    for (char c = 'b'; c <= 'j'; ++c) {
        const QByteArray previous = QByteArray("&") + char(c - 1) + ";";
        laughs += QByteArray("<!ENTITY ") + c + " \"" + previous.repeated(10) + "\">";
    }
    laughs += R"(]><fcpxml><asset-clip name="&j;"/></fcpxml>)";
    const auto fromLaughs = DroppedClip::fromFCPXML(laughs);
    if (fromLaughs) {
        EXPECT_LT(fromLaughs->name.size(), 100);
    }

    // Deep nesting must not overflow the stack in parsing, querying or freeing.
    QByteArray deep;
    const int depth = 200000;
    deep.reserve(depth * 7 + 100);
    for (int i = 0; i < depth; ++i)
        deep += "<a>";
    deep += R"(<asset-clip name="Deep"/>)";
    for (int i = 0; i < depth; ++i)
        deep += "</a>";
    EXPECT_EQ(DroppedClip::fromFCPXML(deep), (DroppedClip{u"Deep"_s, {}, {}}));

    // Deep nesting inside the document type declaration as well.
    QByteArray deepDoctype = "<!DOCTYPE a [";
    for (int i = 0; i < depth; ++i)
        deepDoctype += "<![";
    EXPECT_EQ(DroppedClip::fromFCPXML(deepDoctype), std::nullopt);

    // Too large to be a clip's XML: refused without parsing.
    QByteArray huge = clipXML(R"(<asset-clip name="Big"/>)");
    huge.append(QByteArray(9 * 1024 * 1024, ' '));
    EXPECT_EQ(DroppedClip::fromFCPXML(huge), std::nullopt);
}

class DroppedClipPasteboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString movie = MediaFixtures::path(Fixture::ShortH264);
        m_movie = m_dir.filePath(u"My Clip.mp4"_s);
        ASSERT_TRUE(QFile::copy(movie, m_movie));
        m_movieWithoutExtension = m_dir.filePath(u"clip"_s);
        ASSERT_TRUE(QFile::copy(movie, m_movieWithoutExtension));
        m_text = m_dir.filePath(u"notes.txt"_s);
        QFile text(m_text);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a movie\n");
    }

    QTemporaryDir m_dir;
    QString m_movie;
    QString m_movieWithoutExtension;
    QString m_text;
};

TEST_F(DroppedClipPasteboardTest, TriesEachXMLTypeInOrderThenMovieFiles)
{
    const QByteArray clipA = clipXML(R"(<asset-clip name="A"/>)");
    const QByteArray clipB = clipXML(R"(<asset-clip name="B"/>)");
    const QByteArray useless = clipXML(R"(<resources/>)");
    const QUrl movie = QUrl::fromLocalFile(m_movie);
    const DroppedClip movieClip{u"My Clip.mp4"_s, {}, movie};

    const struct
    {
        const char *label;
        std::vector<std::pair<QString, QByteArray>> data;
        QList<QUrl> urls;
        std::optional<DroppedClip> expected;
    } cases[] = {
        {"1.10 wins over unversioned", {{unversioned, clipA}, {v1_10, clipB}}, {}, DroppedClip{u"B"_s, {}, {}}},
        {"a useless 1.10 falls through to unversioned", {{v1_10, useless}, {unversioned, clipA}}, {},
         DroppedClip{u"A"_s, {}, {}}},
        {"useless XML falls through to the movie file", {{v1_11, useless}, {unversioned, "<broken"}}, {movie}, movieClip},
        {"unknown XML types are ignored", {{u"com.apple.finalcutpro.xml.v2-0"_s, clipA}}, {movie}, movieClip},
        {"the first movie among other files", {}, {QUrl::fromLocalFile(m_text), movie}, movieClip},
        {"a movie without extension is known by its content", {}, {QUrl::fromLocalFile(m_movieWithoutExtension)},
         DroppedClip{u"clip"_s, {}, QUrl::fromLocalFile(m_movieWithoutExtension)}},
        {"a text file is refused", {}, {QUrl::fromLocalFile(m_text)}, std::nullopt},
        {"a missing file is refused", {}, {QUrl::fromLocalFile(m_dir.filePath(u"gone.mp4"_s))}, std::nullopt},
        {"a folder is refused", {}, {QUrl::fromLocalFile(m_dir.path())}, std::nullopt},
        {"remote addresses are refused", {}, {QUrl(u"https://example.com/a.mp4"_s)}, std::nullopt},
        {"nothing at all", {}, {}, std::nullopt},
    };
    for (const auto &row : cases) {
        QMimeData pasteboard;
        for (const auto &[type, bytes] : row.data)
            pasteboard.setData(type, bytes);
        if (!row.urls.isEmpty())
            pasteboard.setUrls(row.urls);
        EXPECT_EQ(DroppedClip::fromPasteboard(pasteboard), row.expected) << row.label;
    }
}

} // namespace
