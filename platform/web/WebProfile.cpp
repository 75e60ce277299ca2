#include "web/WebProfile.h"

#include "web/PersistedCookieReader.h"
#include "web/WebCookieMirror.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

WebProfile::WebProfile(const QString &storageName, const QString &storagePath, QObject *parent)
    : QObject(parent)
    , m_profile(std::make_unique<QWebEngineProfile>(storageName))
{
    Q_ASSERT(QCoreApplication::instance());
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!storagePath.isEmpty()) {
        m_profile->setPersistentStoragePath(storagePath);
        m_profile->setCachePath(QDir(storagePath).filePath(u"Cache"_s));
    }
    // Cookies with an expiry survive a restart, as a signed-in session should; session cookies
    // end with the process.
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    // The cookies kept from earlier runs are read from the store's file here, on purpose before
    // any page of this profile exists: the engine opens and locks that file only once a page has
    // content, so this is the one moment its contents are exactly what the engine starts with.
    // It holds a handful of rows, a read far shorter than the engine's own start.
    QList<QNetworkCookie> persisted = PersistedCookieReader::read(
        PersistedCookieReader::databasePath(m_profile->persistentStoragePath()));
    m_cookies = std::make_unique<WebCookieMirror>(m_profile->cookieStore(), std::move(persisted));

    // The engine opens a profile's cookie store only once a page of it has content; until then
    // the stored cookies are not read and the mirror could not finish loading. A blank page
    // opens it, and goes once the mirror holds the stored cookies.
    m_storeStarter = std::make_unique<QWebEnginePage>(m_profile.get());
    m_storeStarter->setHtml(QString());
    connect(m_cookies.get(), &WebCookieMirror::loaded, this, [this] {
        // Not from inside the store's signal that reported the load.
        QTimer::singleShot(0, this, [this] { m_storeStarter.reset(); });
    });
}

// The mirror listens to the profile's store and a page needs its profile, so both go first.
WebProfile::~WebProfile()
{
    m_cookies.reset();
    m_storeStarter.reset();
    m_profile.reset();
}

WebProfile &WebProfile::shared()
{
    // Lives until the process ends, past the application object: the engine must not tear its
    // profile down while the application is being destroyed.
    static WebProfile *const instance = new WebProfile(u"Lumvar"_s);
    return *instance;
}

} // namespace lumvar
