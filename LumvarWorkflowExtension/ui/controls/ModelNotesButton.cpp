#include "ui/controls/ModelNotesButton.h"

#include "ui/controls/HelpButton.h"
#include "ui/look/PanelLook.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace lumvar {

namespace {
constexpr int popoverWidth = 260;

/// The notes below their button. A press on the button itself closes the popover without
/// reaching the button again, so a second click closes rather than reopens.
class NotesPopover final : public QFrame
{
public:
    NotesPopover(const QString &notes, QWidget *anchor)
        : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint)
        , m_anchor(anchor)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedWidth(popoverWidth);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        auto *label = new QLabel(notes, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setFont(PanelLook::font(PanelLook::bodySize));
        PanelLook::setTextColor(*label, PanelLook::primaryText());
        layout->addWidget(label);
        setAccessibleName(QStringLiteral("Model info"));
        // The wrapped text's height at the fixed width, not the label's unwrapped size hint, or
        // longer notes lose their last lines.
        setFixedHeight(heightForWidth(popoverWidth));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (!rect().contains(event->position().toPoint()) && m_anchor
            && m_anchor->rect().contains(m_anchor->mapFromGlobal(event->globalPosition().toPoint())))
            setAttribute(Qt::WA_NoMouseReplay);
        QFrame::mousePressEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(PanelLook::hairline(), 1.0));
        painter.setBrush(QColor::fromRgbF(0.18f, 0.18f, 0.19f));
        painter.drawPath(PanelLook::roundedRect(bounds, PanelLook::overlayRadius));
    }

private:
    QPointer<QWidget> m_anchor;
};
} // namespace

ModelNotesButton::ModelNotesButton(const QString &notes, QWidget *parent)
    : QWidget(parent)
    , m_notes(notes)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new HelpButton([this] { toggle(); }, this);
    m_button->setAccessibleName(QStringLiteral("Model info"));
    m_button->setAccessibleDescription(QStringLiteral("Shows notes about the selected model"));
    layout->addWidget(m_button);
}

ModelNotesButton::~ModelNotesButton()
{
    delete m_popover.data();
}

void ModelNotesButton::setNotes(const QString &notes)
{
    m_notes = notes;
}

void ModelNotesButton::toggle()
{
    if (m_isPresented)
        dismiss();
    else
        present();
}

void ModelNotesButton::present()
{
    // Not a child: a closed popover is deleted later, possibly after this button is gone.
    auto *popover = new NotesPopover(m_notes, m_button);
    m_popover = popover;
    m_isPresented = true;
    connect(popover, &QObject::destroyed, this, [this] { m_isPresented = false; });
    // Below the button, its arrow edge centred on the button.
    const QPoint below = m_button->mapToGlobal(QPoint(m_button->width() / 2, m_button->height() + 4));
    popover->move(below.x() - popover->width() / 2, below.y());
    popover->show();
}

void ModelNotesButton::dismiss()
{
    if (m_popover)
        m_popover->close();
    m_isPresented = false;
}

} // namespace lumvar
