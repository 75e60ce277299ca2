#include "support/OffscreenEnvironment.h"
#include "web/WebRendering.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// Every test process gets its own scratch temp folder (the private temp root and the user's
// settings live under it) and a GUI application, so widget and web-engine tests run the same way
// as the others.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    lumvar::test::useOffscreenEnvironment();

    const QString scratchBase = qEnvironmentVariable("LUMVAR_TEST_SCRATCH", QStringLiteral(LUMVAR_TEST_SCRATCH_DIR));
    QDir().mkpath(scratchBase);
    QTemporaryDir scratch(QDir(scratchBase).filePath(QStringLiteral("run-XXXXXX")));
    if (scratch.isValid()) {
        qputenv("TMPDIR", QFile::encodeName(scratch.path()));
        // The user's settings too: nothing a test stores may reach the real ones.
        const QString settings = QDir(scratch.path()).filePath(QStringLiteral("settings"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    }

    lumvar::chooseWebRendering();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("LumvarTests"));
    return RUN_ALL_TESTS();
}
