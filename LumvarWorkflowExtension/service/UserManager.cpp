#include "service/UserManager.h"

#include "async/Error.h"
#include "service/APIClient.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdio>

namespace lumvar {

UserManager::UserManager(APIClient &apiClient, QObject *parent)
    : QObject(parent)
    , m_apiClient(apiClient)
{
}

UserManager &UserManager::shared()
{
    // Owned by the application object: lives as long as the process runs its event loop.
    static auto *instance = new UserManager(APIClient::shared(), QCoreApplication::instance());
    return *instance;
}

void UserManager::setUser(const CurrentUser &user)
{
    forgetAccount();
    m_currentUser = user;
    Q_EMIT currentUserChanged();
}

void UserManager::clear()
{
    forgetAccount();
    if (m_currentUser) {
        m_currentUser.reset();
        Q_EMIT currentUserChanged();
    }
}

void UserManager::forgetAccount()
{
    ++m_accountEpoch;
    setCredits(std::nullopt);
    setSubscription(std::nullopt);
    // A refresh still running belongs to the previous account; the next one may start at once.
    setLoadingCredits(false);
}

QCoro::Task<void> UserManager::refreshCredits(CancelToken token)
{
    if (!m_currentUser || m_isLoadingCredits)
        co_return;
    setLoadingCredits(true);
    const std::uint64_t epoch = m_accountEpoch;
    QPointer<UserManager> self(this);

    std::optional<UserBenefits> benefits;
    QString failure;
    bool cancelled = false;
    try {
        // Arguments live in named locals: g++ 12 mishandles temporaries inside a co_await expression.
        QString path = QStringLiteral("/api/usage/benefits");
        QString method = QStringLiteral("GET");
        std::optional<QByteArray> noBody;
        APIResponse<UserBenefits> response = co_await m_apiClient.request<APIResponse<UserBenefits>>(
            std::move(path), std::move(method), std::move(noBody), std::move(token));
        benefits = std::move(response.data);
    } catch (const Cancelled &) {
        cancelled = true;
    } catch (const std::exception &error) {
        failure = errorDescription(error);
    }

    if (!self || epoch != m_accountEpoch)
        co_return;
    if (benefits) {
        setCredits(benefits->totalAvailableCredits);
        if (benefits->activePlanId && benefits->subscriptionStatus)
            setSubscription(UserSubscription{*benefits->activePlanId, *benefits->subscriptionStatus});
        else
            setSubscription(std::nullopt);
    } else if (!cancelled) {
        const QByteArray line = (QStringLiteral("Failed to refresh user credits: ") + failure).toUtf8();
        std::fprintf(stdout, "%s\n", line.constData());
        std::fflush(stdout);
    }
    setLoadingCredits(false);
}

void UserManager::setCredits(std::optional<std::int64_t> credits)
{
    if (m_credits == credits)
        return;
    m_credits = credits;
    Q_EMIT creditsChanged();
}

void UserManager::setSubscription(std::optional<UserSubscription> subscription)
{
    if (m_subscription == subscription)
        return;
    m_subscription = std::move(subscription);
    Q_EMIT subscriptionChanged();
}

void UserManager::setLoadingCredits(bool loading)
{
    if (m_isLoadingCredits == loading)
        return;
    m_isLoadingCredits = loading;
    Q_EMIT isLoadingCreditsChanged();
}

} // namespace lumvar
