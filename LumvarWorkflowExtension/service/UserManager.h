#pragma once

#include "async/CancelToken.h"
#include "service/CurrentUser.h"
#include "service/UserBenefits.h"

#include <QCoroTask>
#include <QObject>

#include <cstdint>
#include <optional>

namespace lumvar {

class APIClient;

/// The signed-in user, the credit balance and the subscription, for the whole process. The
/// session check sets and clears the user; several places ask for the balance to be re-read.
/// Main thread only.
class UserManager final : public QObject
{
    Q_OBJECT
public:
    explicit UserManager(APIClient &apiClient, QObject *parent = nullptr);

    /// The process-wide instance on `APIClient::shared()`, made on first use.
    static UserManager &shared();

    [[nodiscard]] const std::optional<CurrentUser> &currentUser() const { return m_currentUser; }
    /// None while the balance is not known.
    [[nodiscard]] std::optional<std::int64_t> credits() const { return m_credits; }
    [[nodiscard]] bool isLoadingCredits() const { return m_isLoadingCredits; }
    [[nodiscard]] const std::optional<UserSubscription> &subscription() const { return m_subscription; }

    /// A new user: the balance and the subscription become unknown.
    void setUser(const CurrentUser &user);
    void clear();

    /// Re-reads the balance and the subscription. Never fails: a failure is printed on standard
    /// output and the last known values stay. Does nothing without a user or while a refresh runs.
    /// Cancelled through `token`, it ends at once, silently, keeping the last known values.
    QCoro::Task<void> refreshCredits(CancelToken token = CancelToken());

Q_SIGNALS:
    void currentUserChanged();
    void creditsChanged();
    void isLoadingCreditsChanged();
    void subscriptionChanged();

private:
    void setCredits(std::optional<std::int64_t> credits);
    void setSubscription(std::optional<UserSubscription> subscription);
    void setLoadingCredits(bool loading);
    void forgetAccount();

    APIClient &m_apiClient;
    std::optional<CurrentUser> m_currentUser;
    std::optional<std::int64_t> m_credits;
    bool m_isLoadingCredits = false;
    std::optional<UserSubscription> m_subscription;
    // Bumped whenever the account changes, so a refresh that began for the previous account
    // cannot write that account's balance over the new one.
    std::uint64_t m_accountEpoch = 0;
};

} // namespace lumvar
