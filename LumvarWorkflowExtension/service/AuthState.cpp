#include "service/AuthState.h"

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

QString AuthState::description() const
{
    switch (m_kind) {
    case Kind::notChecked:
        return u"notChecked"_s;
    case Kind::checking:
        return u"checking"_s;
    case Kind::signedOut:
        return u"signedOut"_s;
    case Kind::waitingForLogin:
        return u"waitingForLogin"_s;
    case Kind::signedIn:
        return u"signedIn"_s;
    case Kind::failed:
        return u"failed(\""_s + m_message + u"\")"_s;
    }
    return {};
}

} // namespace lumvar
