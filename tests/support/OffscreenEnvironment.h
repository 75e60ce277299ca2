#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>

namespace lumvar::test {

/// Lets a test or benchmark process run the panel, web pages included, with no display and no
/// GPU, as CI does. Settings the caller's environment already names are kept. Call it before the
/// application object is made.
inline void useOffscreenEnvironment()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine's sandbox refuses to start as root.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --disable-background-networking");
}

} // namespace lumvar::test
