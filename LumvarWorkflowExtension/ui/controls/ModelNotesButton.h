#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace lumvar {

class HelpButton;

/// The help button beside the model picker: each click opens or closes the model's notes in a
/// popover below it. The notes are plain text.
class ModelNotesButton final : public QWidget
{
    Q_OBJECT

public:
    explicit ModelNotesButton(const QString &notes, QWidget *parent = nullptr);
    ~ModelNotesButton() override;

    void setNotes(const QString &notes);
    [[nodiscard]] QString notes() const { return m_notes; }
    [[nodiscard]] bool isPresented() const { return m_isPresented; }
    [[nodiscard]] HelpButton *button() const { return m_button; }
    /// The popover while it is open, else null.
    [[nodiscard]] QFrame *popover() const { return m_popover; }

private:
    void toggle();
    void present();
    void dismiss();

    QString m_notes;
    bool m_isPresented = false;
    HelpButton *m_button = nullptr;
    QPointer<QFrame> m_popover;
};

} // namespace lumvar
