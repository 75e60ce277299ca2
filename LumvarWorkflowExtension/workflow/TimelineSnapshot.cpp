#include "workflow/TimelineSnapshot.h"

#include <LumvarBuildSettings.h>

#include <QtGlobal>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

TimelineSnapshot TimelineSnapshot::fallback()
{
    return {u"Final Cut Pro"_s, QString(), u"Timeline unavailable"_s, 0.0};
}

std::optional<QUrl> absoluteURLSetting(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

namespace {
QUrl checkedSetting(const char *name, const char *value)
{
    const auto url = absoluteURLSetting(QString::fromUtf8(value));
    if (!url)
        qFatal("Lumvar: the build setting %s (\"%s\") is not a valid absolute URL", name, value);
    return *url;
}
} // namespace

const QUrl &appcastURL()
{
    static const QUrl url = checkedSetting("appcastURL", build::appcastURL);
    return url;
}

const QUrl &updateURL()
{
    static const QUrl url = checkedSetting("updateURL", "lumvarpro://update");
    return url;
}

const QUrl &promptGuideURL()
{
    static const QUrl url = checkedSetting("promptGuideURL", build::promptGuideURL);
    return url;
}

const QUrl &promptExamplesURL()
{
    static const QUrl url = checkedSetting("promptExamplesURL", build::promptExamplesURL);
    return url;
}

} // namespace lumvar
