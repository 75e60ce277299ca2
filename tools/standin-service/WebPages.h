#pragma once

#include <string>

namespace standin {

/// The service's own pages shown in the panel's web view: sign-in and credit purchase. Both work
/// in a plain browser too; inside the panel they report completion through the "authBridge"
/// message handler. Element ids are stable so tests can drive them by script.
class WebPages
{
public:
    [[nodiscard]] static std::string login();
    [[nodiscard]] static std::string pricing();
};

} // namespace standin
