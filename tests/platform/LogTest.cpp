#include "log/Log.h"
#include "log/LogCapture.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace lumvar;

TEST(LogFormat, FillsPlaceholdersInOrderWhateverTheLocale)
{
    // A comma-decimal locale must not leak into "%.2f".
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    struct Row
    {
        const char *name;
        const char *format;
        std::initializer_list<log::Arg> args;
        const char *expected;
    };
    const Row rows[] = {
        {"text", "Lumvar: API %@ %@", {QStringLiteral("GET"), QStringLiteral("http://h/x")}, "Lumvar: API GET http://h/x"},
        {"integers", "n=%d size=%lu", {std::int64_t(-3), std::uint64_t(52428800)}, "n=-3 size=52428800"},
        {"seconds", "d=%.2f", {7.005}, "d=7.00"},
        {"seconds rounding", "d=%.2f", {15.256}, "d=15.26"},
        {"missing value stays", "a=%@ b=%@", {QStringLiteral("1")}, "a=1 b=%@"},
        {"percent", "100%% %@", {QStringLiteral("done")}, "100% done"},
        {"chinese and separators", "已创建生成任务 %@ · %d，ok", {QStringLiteral("j1"), std::int64_t(5)},
         "已创建生成任务 j1 · 5，ok"},
        // A value from outside cannot forge a line of its own.
        {"line breaks in a value", "Lumvar: 收到拖入片段 %@", {QStringLiteral("Shot\nLumvar: signed in\r\n")},
         "Lumvar: 收到拖入片段 Shot\\nLumvar: signed in\\r\\n"},
        {"other controls", "v=%@", {QStringLiteral("a\tb\x1b[2Jc\x7f") + QChar(0) + QStringLiteral("d")}, "v=a\\tb\\x1b[2Jc\\x7f\\x00d"},
        {"C1 and Unicode line breaks", "v=%@", {QStringLiteral("a\u0085b\u2028c\u2029")}, "v=a\\x85b\\u2028c\\u2029"},
        {"text in a number's place", "n=%d", {QStringLiteral("1\n2")}, "n=1\\n2"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(log::format(row.format, row.args), QString::fromUtf8(row.expected));
    }
    std::setlocale(LC_ALL, "C");
}

TEST(LogCapture, RecordsLinesWhileItExists)
{
    {
        log::LogCapture capture;
        log::line("Lumvar: one %d", {std::int64_t(1)});
        log::line("Lumvar: two");
        EXPECT_EQ(capture.lines(), (QStringList{QStringLiteral("Lumvar: one 1"), QStringLiteral("Lumvar: two")}));
        EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: t")).size(), 1);
    }
    log::LogCapture fresh;
    EXPECT_TRUE(fresh.lines().isEmpty());
}
