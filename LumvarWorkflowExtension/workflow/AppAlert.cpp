#include "workflow/AppAlert.h"

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

namespace {
AppAlert preset(QString title, QString message)
{
    return AppAlert{QUuid::createUuid(), std::move(title), std::move(message), u"OK"_s};
}
} // namespace

const AppAlert &AppAlert::clipLoadFailed()
{
    static const AppAlert alert = preset(u"Couldn't load clip"_s,
                                         u"Couldn't read this video. Drop a clip from the Final Cut Pro library."_s);
    return alert;
}

const AppAlert &AppAlert::unsupportedFile()
{
    static const AppAlert alert =
        preset(u"Unsupported file"_s, u"Only MP4 and MOV videos can be used as a source clip."_s);
    return alert;
}

const AppAlert &AppAlert::notAVideo()
{
    static const AppAlert alert =
        preset(u"Not a video"_s, u"This file has no video. Drop an MP4 or MOV clip from Final Cut Pro."_s);
    return alert;
}

const AppAlert &AppAlert::clipPrepareFailed()
{
    static const AppAlert alert = preset(
        u"Couldn't prepare clip"_s,
        u"The clip couldn't be trimmed and compressed for upload. Try a different MP4 or MOV."_s);
    return alert;
}

} // namespace lumvar
