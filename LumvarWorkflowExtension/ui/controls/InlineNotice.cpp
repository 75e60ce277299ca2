/*
 * Builds a rounded, tinted notice row from a Content value: the constructor lays out an icon
 * column, a text column of wrapping labels with an optional link, and an optional dismiss column,
 * keeping a pointer to each part it made. The kind fixed at construction picks the symbol, its
 * tint and the painted background through three static lookups. Height follows width through the
 * layout, so wrapped text gets the lines it needs.
 */
#include "ui/controls/InlineNotice.h"

#include "ui/controls/ExternalTextLink.h"
#include "ui/look/PanelLook.h"
#include "ui/look/Symbol.h"
#include "ui/look/SymbolButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumvar {

namespace {
// Plain text keeps markup-like characters literal, and the expanding-width, minimum-height policy
// with height-for-width lets the label grow taller as it is made narrower.
QLabel *wrappingLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    PanelLook::setTextColor(*label, color);
    return label;
}
} // namespace

InlineNotice::InlineNotice(Content content, QWidget *parent)
    : QWidget(parent)
    , m_kind(content.kind)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 9, 10, 9);
    row->setSpacing(8);

    // The icon sits 1 pt lower than the title's top, level with its first line.
    auto *iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 1, 0, 0);
    m_icon = new SymbolView(symbolName(m_kind), PanelLook::bodySize, tint(m_kind), this);
    iconColumn->addWidget(m_icon);
    iconColumn->addStretch();
    row->addLayout(iconColumn);

    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    m_title = wrappingLabel(content.title, PanelLook::font(PanelLook::bodySize, QFont::DemiBold), PanelLook::primaryText(), this);
    text->addWidget(m_title);
    // An empty message counts as none, so messageLabel stays null and no empty row takes up
    // spacing.
    if (content.message && !content.message->isEmpty()) {
        m_message = wrappingLabel(*content.message, PanelLook::font(PanelLook::statusSize), PanelLook::messageText(), this);
        text->addWidget(m_message);
    }
    // A link needs both its title and its address; either one alone shows nothing and leaves
    // link() null.
    if (content.linkTitle && content.linkURL) {
        m_link = new ExternalTextLink(*content.linkTitle, *content.linkURL, std::move(content.onLinkOpen), this);
        text->addSpacing(2);
        text->addWidget(m_link, 0, Qt::AlignLeft);
    }
    text->addStretch();
    // Stretch factor 1 gives the text column all spare width, which pushes the dismiss column to
    // the right edge.
    row->addLayout(text, 1);
    row->addSpacing(8);

    if (content.onDismiss) {
        auto *dismiss = new SymbolButton(QStringLiteral("xmark"), 9, PanelLook::dismissGlyph(), 22, this);
        dismiss->setToolTip(QStringLiteral("Dismiss"));
        dismiss->setAccessibleName(QStringLiteral("Dismiss"));
        // The callback is moved into the lambda, so every click calls that one stored copy.
        connect(dismiss, &QAbstractButton::clicked, this, [onDismiss = std::move(content.onDismiss)] { onDismiss(); });
        m_dismiss = dismiss;
        // The trailing stretch holds the button at the top, beside the title, however tall the
        // text wraps.
        auto *dismissColumn = new QVBoxLayout;
        dismissColumn->addWidget(dismiss);
        dismissColumn->addStretch();
        row->addLayout(dismissColumn);
    }
}

QString InlineNotice::symbolName(InlineNoticeKind kind)
{
    switch (kind) {
    case InlineNoticeKind::info:
        return QStringLiteral("info.circle.fill");
    case InlineNoticeKind::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case InlineNoticeKind::error:
        return QStringLiteral("xmark.octagon.fill");
    }
    // Reached only for a value outside the enum's three kinds.
    return {};
}

QColor InlineNotice::tint(InlineNoticeKind kind)
{
    switch (kind) {
    case InlineNoticeKind::info:
        return PanelLook::infoBlue();
    case InlineNoticeKind::warning:
        return PanelLook::warningYellow();
    case InlineNoticeKind::error:
        return PanelLook::errorRed();
    }
    return {};
}

QColor InlineNotice::background(InlineNoticeKind kind)
{
    switch (kind) {
    case InlineNoticeKind::info:
        return QColor::fromRgbF(0.16f, 0.22f, 0.34f);
    case InlineNoticeKind::warning:
        return QColor::fromRgbF(0.28f, 0.24f, 0.14f);
    case InlineNoticeKind::error:
        return QColor::fromRgbF(0.28f, 0.14f, 0.14f);
    }
    return {};
}

bool InlineNotice::hasHeightForWidth() const
{
    return true;
}

int InlineNotice::heightForWidth(int width) const
{
    // Takes the layout's full height at this width, margins included, so a parent layout leaves
    // room for every wrapped line.
    return layout()->totalHeightForWidth(width);
}

void InlineNotice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rounded fill over the whole widget is the notice's only background; the children draw
    // none.
    painter.fillPath(PanelLook::roundedRect(QRectF(rect()), PanelLook::frameRadius), background(m_kind));
}

} // namespace lumvar
