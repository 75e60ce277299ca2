#include "workflow/Preferences.h"

#include <QSettings>

#include <memory>

namespace lumvar {

namespace {

std::unique_ptr<QSettings> openSettings(const QString &filePath)
{
    if (filePath.isEmpty())
        return std::make_unique<QSettings>(QStringLiteral("Lumvar"), QStringLiteral("LumvarWorkflowExtension"));
    return std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

} // namespace

Preferences::Preferences(QString filePath)
    : m_filePath(std::move(filePath))
{
}

bool Preferences::value(const QString &key) const
{
    return openSettings(m_filePath)->value(key, false).toBool();
}

void Preferences::setValue(const QString &key, bool value)
{
    const auto settings = openSettings(m_filePath);
    settings->setValue(key, value);
    settings->sync();
}

} // namespace lumvar
