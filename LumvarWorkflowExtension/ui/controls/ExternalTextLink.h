#pragma once

#include "ui/look/PanelButton.h"

#include <QUrl>

#include <functional>

class QLabel;

namespace lumvar {

class SymbolView;

/// A text link that opens its page in the default browser, then calls `onOpen` whatever the
/// outcome of the open request.
class ExternalTextLink final : public PanelButton
{
    Q_OBJECT

public:
    ExternalTextLink(const QString &title, const QUrl &url, std::function<void()> onOpen = {},
                     QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setUrl(const QUrl &url);
    void setOnOpen(std::function<void()> onOpen);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QUrl url() const { return m_url; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void open();

    QUrl m_url;
    std::function<void()> m_onOpen;
    QLabel *m_title = nullptr;
};

} // namespace lumvar
