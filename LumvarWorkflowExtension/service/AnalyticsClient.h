#pragma once

#include "service/AnalyticsEvent.h"

#include <QString>

#include <optional>

namespace lumvar {

class AnalyticsBackend;
struct CurrentUser;

/// Reports how the extension is used: starts the product-analytics client once per process,
/// keeps the super properties and the identity, and sends `AnalyticsEvent`s. A plain object used
/// from the main thread; every call returns at once and never fails.
class AnalyticsClient
{
public:
    /// What the client reports about itself, read once at construction.
    struct Settings
    {
        QString token;      ///< the project token; never logged
        QString appVersion; ///< empty reads as "unknown"
        QString osVersion;  ///< "major.minor.patch"
    };

    /// `backend` must outlive the client.
    AnalyticsClient(AnalyticsBackend &backend, Settings settings);
    AnalyticsClient(const AnalyticsClient &) = delete;
    AnalyticsClient &operator=(const AnalyticsClient &) = delete;

    /// The one client of the process, sending to the build settings' ingest address with the
    /// build settings' token; made on first use (main thread) and never released.
    static AnalyticsClient &shared();

    /// This system's version as "major.minor.patch": the distribution's release (Debian "12"
    /// gives "12.0.0"), or the kernel's when the distribution names none; "unknown" otherwise.
    [[nodiscard]] static QString operatingSystemVersion(const QString &productVersion, const QString &kernelVersion);

    /// Initialises the analytics client once and sends "Extension Opened"; later calls do nothing.
    void start();
    [[nodiscard]] bool didStart() const { return m_didStart; }

    /// "Email", "App Version", "macOS Version" and "FCP Version".
    [[nodiscard]] AnalyticsProperties superProperties() const;

    /// Starts the client if needed, then attributes what follows to `user`.
    void identify(const CurrentUser &user);
    /// At sign-out: forgets the identity and the e-mail, keeps the versions. Never starts the client.
    void reset();
    /// The host's version from a timeline snapshot; blank text is ignored. Never starts the client.
    void setFinalCutVersion(const QString &version);
    /// Starts the client if needed, so "Extension Opened" is always the first event.
    void track(const AnalyticsEvent &event);

private:
    AnalyticsBackend &m_backend;
    Settings m_settings;
    bool m_didStart = false;
    std::optional<QString> m_finalCutVersion;
    QString m_email;
};

} // namespace lumvar
