#pragma once

#include <QJsonValue>
#include <QObject>

namespace lumvar {

/// The object a page's script bridge reaches through the web channel. It only hands each post on;
/// whether a post is believed is decided by the view that owns it.
class AuthBridgeEndpoint final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// Called by the page. The body keeps the script's types (a number stays a number, a string a
    /// string), which the acceptance rules depend on.
    Q_INVOKABLE void postMessage(const QJsonValue &body);

Q_SIGNALS:
    void posted(const QJsonValue &body);
};

} // namespace lumvar
