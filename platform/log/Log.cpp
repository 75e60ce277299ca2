#include "log/Log.h"

#include "log/LogSink.h"

#include <QMutex>
#include <QMutexLocker>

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


QString textOf(const Arg &arg)
{
    if (const auto *text = std::get_if<QString>(&arg))
        return *text;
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
    return std::get<QString>(arg);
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
