#include "async/CancelToken.h"

#include "async/Error.h"

namespace lumvar {

CancelToken::CancelToken()
    : m_state(std::make_shared<detail::CancelState>())
{
}

void CancelToken::cancel() const
{
    if (m_state->cancelled.exchange(true))
        return;
    Q_EMIT m_state->cancelRequested();
}

bool CancelToken::isCancelled() const noexcept
{
    return m_state->cancelled.load();
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled())
        throw Cancelled();
}

QMetaObject::Connection CancelToken::onCancelled(const QObject *context, std::function<void()> callback) const
{
    return QObject::connect(m_state.get(), &detail::CancelState::cancelRequested, context, std::move(callback),
                            Qt::DirectConnection);
}

} // namespace lumvar
