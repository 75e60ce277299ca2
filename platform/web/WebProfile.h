#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QWebEnginePage;
class QWebEngineProfile;

namespace lumvar {

class WebCookieMirror;

/// The web data store that the sign-in and purchase pages and the service client share: one
/// named, disk-backed web-engine profile, so the session cookie a page sets there is the cookie
/// every service request carries, across runs. Pages made on it must be destroyed before it.
/// Main thread only.
class WebProfile : public QObject
{
    Q_OBJECT
public:
    /// A profile stored under `storagePath` (the engine's default location for `storageName`
    /// when empty). Needs a running QApplication.
    explicit WebProfile(const QString &storageName, const QString &storagePath = {},
                        QObject *parent = nullptr);
    ~WebProfile() override;

    /// The process's profile, named "Lumvar", made on first use. It is never destroyed: the
    /// engine tears its profiles down itself at exit, and destroying this one earlier would
    /// pull the store from under pages that may still be open.
    static WebProfile &shared();

    [[nodiscard]] QWebEngineProfile *profile() const { return m_profile.get(); }
    /// The mirror of this profile's cookie store, reading the stored cookies from the start.
    [[nodiscard]] WebCookieMirror &cookies() const { return *m_cookies; }

private:
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<WebCookieMirror> m_cookies;
    std::unique_ptr<QWebEnginePage> m_storeStarter;
};

} // namespace lumvar
