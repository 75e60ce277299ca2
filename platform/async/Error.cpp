#include "async/Error.h"

namespace lumvar {

Error::Error(QString description)
    : m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{
}

} // namespace lumvar
