#include "service/AnalyticsClient.h"

#include "log/Log.h"
#include "service/AnalyticsBackend.h"
#include "service/CurrentUser.h"
#include "service/IngestAnalyticsBackend.h"

#include "LumvarBuildSettings.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

namespace {

const QString unknown = u"unknown"_s;

// Up to three dot-separated leading numbers ("6.1.0-18-amd64" -> 6, 1, 0), padded with zeros;
// none when the text does not begin with a number.
std::optional<QString> versionNumbers(const QString &text)
{
    static const QRegularExpression pattern(u"^\\s*(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"_s);
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QStringList parts;
    for (int i = 1; i <= 3; ++i) {
        bool ok = false;
        const qulonglong number = match.captured(i).toULongLong(&ok);
        parts << (ok ? QString::number(number) : u"0"_s);
    }
    return parts.join(u'.');
}

} // namespace

AnalyticsClient::AnalyticsClient(AnalyticsBackend &backend, Settings settings)
    : m_backend(backend)
    , m_settings(std::move(settings))
{
}

AnalyticsClient &AnalyticsClient::shared()
{
    static AnalyticsClient *instance = [] {
        // Parented to the application so its network manager goes before Qt is torn down.
        auto *backend = new IngestAnalyticsBackend(QUrl(QString::fromUtf8(build::analyticsIngestURL)),
                                                   QCoreApplication::instance());
        return new AnalyticsClient(*backend, Settings{QString::fromUtf8(build::analyticsToken),
                                                      QString::fromUtf8(build::version),
                                                      operatingSystemVersion(QSysInfo::productVersion(),
                                                                             QSysInfo::kernelVersion())});
    }();
    return *instance;
}

QString AnalyticsClient::operatingSystemVersion(const QString &productVersion, const QString &kernelVersion)
{
    if (const auto version = versionNumbers(productVersion))
        return *version;
    if (const auto version = versionNumbers(kernelVersion))
        return *version;
    return unknown;
}

void AnalyticsClient::start()
{
    if (m_didStart)
        return;
    m_didStart = true;
    AnalyticsOptions options;
    options.token = m_settings.token;
    options.flushInterval = std::chrono::seconds(60);
    options.superProperties = superProperties();
    options.compressUploads = true;
    m_backend.initialize(options);
    m_backend.track(AnalyticsEvent::extensionOpened().name(), {});
    log::line("Lumvar: analytics client initialised");
}

AnalyticsProperties AnalyticsClient::superProperties() const
{
    return {
        {u"Email"_s, m_email},
        {u"App Version"_s, m_settings.appVersion.isEmpty() ? unknown : m_settings.appVersion},
        {u"macOS Version"_s, m_settings.osVersion},
        {u"FCP Version"_s, m_finalCutVersion.value_or(unknown)},
    };
}

void AnalyticsClient::identify(const CurrentUser &user)
{
    start();
    m_email = user.email;
    m_backend.identify(user.id, true);
    m_backend.registerSuperProperties({{u"Email"_s, m_email}});
    m_backend.setProfileProperty(u"$email"_s, m_email);
}

void AnalyticsClient::reset()
{
    if (!m_didStart)
        return; // nothing was ever sent
    m_email.clear();
    m_backend.reset();
    m_backend.registerSuperProperties(superProperties());
}

void AnalyticsClient::setFinalCutVersion(const QString &version)
{
    const QString trimmed = version.trimmed();
    if (trimmed.isEmpty())
        return;
    m_finalCutVersion = trimmed;
    // Before the start, the start's super properties carry it.
    if (m_didStart)
        m_backend.registerSuperProperties({{u"FCP Version"_s, trimmed}});
}

void AnalyticsClient::track(const AnalyticsEvent &event)
{
    start();
    m_backend.track(event.name(), event.properties());
}

} // namespace lumvar
