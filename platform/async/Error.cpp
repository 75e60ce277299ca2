#include "async/Error.h"

namespace lumvar {

Error::Error(QString description)
    : m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{
}

QString errorDescription(const std::exception &error)
{
    if (const auto *ours = dynamic_cast<const Error *>(&error))
        return ours->description();
    return QString::fromUtf8(error.what());
}

QString errorDescription(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return errorDescription(exception);
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace lumvar
