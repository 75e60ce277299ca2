#include "log/Log.h"

#include "log/LogSink.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstdio>
#include <syslog.h>

namespace lumvar::log {

namespace detail {

QMutex &sinkMutex()
{
    static QMutex mutex;
    return mutex;
}

std::optional<QStringList> &capturedLines()
{
    static std::optional<QStringList> lines;
    return lines;
}

} // namespace detail

namespace {

// A value from outside (a job id, a clip name, a service's error text) may carry a line break
// and pass off what follows as a line of our own; every control character is written as an
// escape instead, so one call always makes exactly one line.
QString escapedControls(const QString &text)
{
    const auto isControl = [](char16_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    };
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    static constexpr char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!isControl(code)) {
            out += c;
            continue;
        }
        switch (code) {
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'\t':
            out += u"\\t";
            break;
        default:
            if (code <= 0xFF) {
                out += u"\\x";
                out += QLatin1Char(hex[code >> 4]);
                out += QLatin1Char(hex[code & 0x0F]);
            } else {
                out += u"\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += QLatin1Char(hex[(code >> shift) & 0x0F]);
            }
        }
    }
    return out;
}

QString textOf(const Arg &arg)
{
    if (const auto *text = std::get_if<QString>(&arg))
        return escapedControls(*text);
    if (const auto *value = std::get_if<std::int64_t>(&arg))
        return QString::number(static_cast<qlonglong>(*value));
    if (const auto *value = std::get_if<std::uint64_t>(&arg))
        return QString::number(static_cast<qulonglong>(*value));
    return QString::number(std::get<double>(arg), 'f', 2);
}

QString wholeNumberOf(const Arg &arg)
{
    if (const auto *value = std::get_if<double>(&arg))
        return QString::number(static_cast<qlonglong>(*value));
    return textOf(arg);
}

QString fixedOf(const Arg &arg, int decimals)
{
    if (const auto *value = std::get_if<double>(&arg))
        return QString::number(*value, 'f', decimals);
    if (const auto *value = std::get_if<std::int64_t>(&arg))
        return QString::number(static_cast<double>(*value), 'f', decimals);
    if (const auto *value = std::get_if<std::uint64_t>(&arg))
        return QString::number(static_cast<double>(*value), 'f', decimals);
    return escapedControls(std::get<QString>(arg));
}

} // namespace

QString format(const char *format, std::initializer_list<Arg> args)
{
    const QString pattern = QString::fromUtf8(format);
    QString out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c != u'%' || i + 1 >= n) {
            out += c;
            continue;
        }
        const QStringView rest = QStringView(pattern).mid(i + 1);
        auto take = [&](qsizetype length, auto &&render) {
            if (next == args.end()) {
                out += QStringView(pattern).mid(i, length + 1);
            } else {
                out += render(*next);
                ++next;
            }
            i += length;
        };
        if (rest.startsWith(u'%')) {
            out += u'%';
            ++i;
        } else if (rest.startsWith(u'@')) {
            take(1, textOf);
        } else if (rest.startsWith(u'd')) {
            take(1, wholeNumberOf);
        } else if (rest.startsWith(u"lu")) {
            take(2, wholeNumberOf);
        } else if (rest.startsWith(u".2f")) {
            take(3, [](const Arg &arg) { return fixedOf(arg, 2); });
        } else if (rest.startsWith(u'f')) {
            take(1, [](const Arg &arg) { return fixedOf(arg, 6); });
        } else {
            out += c;
        }
    }
    return out;
}

void writeLine(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    QMutexLocker locker(&detail::sinkMutex());
    if (std::optional<QStringList> &captured = detail::capturedLines()) {
        captured->append(line);
    } else {
        static const bool opened = [] {
            openlog("lumvar", LOG_PID, LOG_USER);
            return true;
        }();
        (void)opened;
        syslog(LOG_NOTICE, "%s", utf8.constData());
    }
    std::fprintf(stderr, "%s\n", utf8.constData());
}

void line(const char *fmt, std::initializer_list<Arg> args)
{
    writeLine(format(fmt, args));
}

} // namespace lumvar::log
