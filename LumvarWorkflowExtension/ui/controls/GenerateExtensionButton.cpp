/*
 * Draws the blue generate button: a title row above a wrapped subline that gives either the
 * estimated cost or the reason generation is blocked. applyValidation turns the stored
 * GenerateValidation into the subline's text, warning flag and opacity, and into the enabled state
 * and a fade. Activation runs the action only while ready, after committing input-method text and
 * clearing focus. The nested Subline sizes its height by its width, so the button grows when the
 * reason wraps.
 */
#include "ui/controls/GenerateExtensionButton.h"

#include "ui/look/PanelLook.h"
#include "ui/look/Symbol.h"
#include "ui/look/SymbolLabel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QInputMethod>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumvar {

namespace {
// Opacity of the whole button while generation is blocked.
constexpr double blockedOpacity = 0.55;
constexpr double sublineOpacityDefault = 0.85;
// Warnings are drawn a little brighter than ordinary status text.
constexpr double sublineOpacityWarning = 0.95;

QColor whiteAt(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

constexpr int sublineSpacing = 4;
constexpr double warningSymbolSize = 10;
} // namespace

/// The verdict's line: its text wrapping and centred, after a warning symbol when there is one;
/// symbol and text are centred together as one block.
class GenerateExtensionButton::Subline final : public QWidget
{
public:
    explicit Subline(QWidget *parent)
        : QWidget(parent)
    {
        setFont(PanelLook::font(PanelLook::statusSize, QFont::Medium));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // The subline ignores the mouse so clicks on it reach the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void set(const QString &text, bool warning, double opacity)
    {
        m_text = text;
        m_warning = warning;
        m_opacity = opacity;
        // The new text may wrap to a different number of lines, so the layout is asked to
        // recompute its height.
        updateGeometry();
        update();
    }

    QString m_text;
    bool m_warning = false;
    double m_opacity = sublineOpacityDefault;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override
    {
        // The icon's box sets a floor, so a short one-line warning still has room for the
        // triangle.
        return std::max(textRect(width).height(), m_warning ? Symbol::boxFor(warningSymbolSize) : 0);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // One unwrapped line plus the icon gives the preferred width.
        return {metrics.horizontalAdvance(m_text) + symbolWidth(), metrics.height()};
    }
    // A zero minimum width lets the layout narrow the subline, which then wraps.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect text = textRect(width());
        const int block = symbolWidth() + text.width();
        // Icon and text are centred as one block: with no icon, 120 px of text in a 200 px subline
        // starts at 40.
        const int left = (width() - block) / 2;
        const QRect placed = text.translated(left + symbolWidth(), (height() - text.height()) / 2);
        if (m_warning) {
            const int box = Symbol::boxFor(warningSymbolSize);
            painter.drawImage(QPointF(left, (height() - box) / 2.0),
                              Symbol::image(QStringLiteral("exclamationmark.triangle.fill"), box, whiteAt(m_opacity),
                                            devicePixelRatioF()));
        }
        painter.setPen(whiteAt(m_opacity));
        painter.drawText(placed, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_text);
    }

private:
    [[nodiscard]] int symbolWidth() const { return m_warning ? Symbol::boxFor(warningSymbolSize) + sublineSpacing : 0; }

    /// The wrapped text's box at the origin: as wide as its longest line.
    [[nodiscard]] QRect textRect(int width) const
    {
        const int available = std::max(1, width - symbolWidth());
        // The 10000-pixel height only leaves room for any amount of wrapping; just the measured
        // size is used.
        const QRect bounds = QFontMetrics(font()).boundingRect(QRect(0, 0, available, 10000),
                                                               Qt::AlignHCenter | Qt::TextWordWrap, m_text);
        // Capped at the available width, since a single unbreakable word can measure wider.
        return {QPoint(0, 0), QSize(std::min(bounds.width(), available), bounds.height())};
    }
};

QString estimatedCreditsLabel(std::int64_t credits, const std::optional<QString> &durationLabel)
{
    const QString cost = QStringLiteral("Est. ") + QString::number(credits) + QStringLiteral(" credits");
    if (!durationLabel)
        return cost;
    return cost + QStringLiteral(" \u00B7 usually ") + *durationLabel;
}

GenerateExtensionButton::GenerateExtensionButton(GenerateValidation validation, std::function<void()> action,
                                                 QWidget *parent)
    : PanelButton(parent)
    , m_validation(std::move(validation))
    , m_action(std::move(action))
{
    setText(QStringLiteral("Generate Video"));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // A click must not move the focus here before the pending edit is committed.
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(3);
    auto *title = new SymbolLabel(QStringLiteral("sparkles"), text(),
                                  PanelLook::font(PanelLook::buttonTitleSize, QFont::DemiBold), PanelLook::primaryText(), 6,
                                  this);
    stack->addWidget(title, 0, Qt::AlignHCenter);
    m_subline = new Subline(this);
    stack->addWidget(m_subline);

    m_fade = new QGraphicsOpacityEffect(this);
    // The effect stays attached; applyValidation switches it on only while the button is blocked.
    setGraphicsEffect(m_fade);

    // Clicks and keyboard activation both arrive here; a disabled button gets neither.
    connect(this, &QAbstractButton::clicked, this, &GenerateExtensionButton::activate);
    applyValidation();
}

void GenerateExtensionButton::setValidation(const GenerateValidation &validation)
{
    // An unchanged verdict leaves the subline and the layout untouched.
    if (m_validation == validation)
        return;
    m_validation = validation;
    applyValidation();
}

QString GenerateExtensionButton::sublineText() const
{
    return m_subline->m_text;
}

bool GenerateExtensionButton::showsWarningIcon() const
{
    return m_subline->m_warning;
}

double GenerateExtensionButton::sublineOpacity() const
{
    return m_subline->m_opacity;
}

double GenerateExtensionButton::opacity() const
{
    return m_fade->opacity();
}

void GenerateExtensionButton::applyValidation()
{
    if (const auto ready = m_validation.readyValue()) {
        m_subline->set(estimatedCreditsLabel(ready->credits, ready->durationLabel), false, sublineOpacityDefault);
    } else {
        // This relies on a verdict without a ready value always carrying a block.
        const GenerateBlock block = *m_validation.block();
        m_subline->set(block.text(), block.isWarning(),
                       block.isWarning() ? sublineOpacityWarning : sublineOpacityDefault);
    }
    const bool ready = m_validation.isReady();
    // A disabled button also cannot take Tab focus.
    setEnabled(ready);
    m_fade->setOpacity(ready ? 1.0 : blockedOpacity);
    // The fade effect would otherwise be drawn over an opaque button as a no-op pass.
    m_fade->setEnabled(!ready);
    // The subline's height may have changed with its text.
    updateGeometry();
}

void GenerateExtensionButton::activate()
{
    // A second guard: the action never runs unless the verdict is ready.
    if (!m_validation.isReady())
        return;
    // A prompt being typed is committed first (including text still in the input method), and
    // the editing ends so the generation uses the text as typed.
    QGuiApplication::inputMethod()->commit();
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    // The action is optional; without one, activation only ends the edit.
    if (m_action)
        m_action();
}

bool GenerateExtensionButton::hasHeightForWidth() const
{
    return true;
}

int GenerateExtensionButton::heightForWidth(int width) const
{
    // Delegated to the layout, so margins, spacing, the title and the subline's wrapped height all
    // count.
    return layout()->totalHeightForWidth(width);
}

void GenerateExtensionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(PanelLook::roundedRect(QRectF(rect()), PanelLook::frameRadius), PanelLook::actionBlue());
    // The ring's blue would vanish on the button's own.
    paintFocusRing(painter, PanelLook::frameRadius, PanelLook::primaryText());
}

} // namespace lumvar
