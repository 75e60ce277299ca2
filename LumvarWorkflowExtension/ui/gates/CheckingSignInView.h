#pragma once

#include <QWidget>

class QLabel;

namespace lumvar {

class Spinner;

/// What the panel shows while it does not yet know whether the editor is signed in: a turning
/// spinner over "Checking sign-in…", centred.
class CheckingSignInView final : public QWidget
{
    Q_OBJECT
public:
    explicit CheckingSignInView(QWidget *parent = nullptr);

    [[nodiscard]] QString text() const;

private:
    QLabel *m_label = nullptr;
};

} // namespace lumvar
