#pragma once

#include <QWidget>

class QLabel;

namespace lumvar {

/// A tool panel's title over its subtitle.
class PanelHeader final : public QWidget
{
    Q_OBJECT

public:
    PanelHeader(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    [[nodiscard]] QLabel *titleLabel() const { return m_title; }
    [[nodiscard]] QLabel *subtitleLabel() const { return m_subtitle; }

private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
};

} // namespace lumvar
