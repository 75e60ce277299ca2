/*
 * Puts the Tab chain of a widget subtree into screen order, lazily. An application-wide event
 * filter sees each key press; Tab or Backtab without Ctrl or Alt, sent to the root or a widget
 * below it, calls arrange, but only from the outermost order in the window. screenOrder walks the
 * shown tab stops, treats a descendant with an order of its own as one block whose widgets come
 * from its own screenOrder, groups the stops into rows and sorts each row left to right. arrange
 * then chains each neighbouring pair.
 */
#include "ui/look/FocusOrder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRect>
#include <QWidget>

#include <algorithm>

namespace lumvar {

namespace {

// One sorting unit: its box in root coordinates and the widgets it adds, either one tab stop or a
// whole block already in its own order.
struct Stop
{
    QRect box;
    std::vector<QWidget *> widgets;
};

// A direct child FocusOrder marks a widget as the root of an order of its own.
[[nodiscard]] bool hasOwnOrder(const QWidget *widget)
{
    return widget->findChild<FocusOrder *>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

[[nodiscard]] bool isTabStop(const QWidget *widget)
{
    // A widget with a focus proxy is not a stop itself; collect still visits its children.
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

void collect(QWidget *root, QWidget *parent, std::vector<Stop> &stops)
{
    for (QObject *object : parent->children()) {
        auto *widget = qobject_cast<QWidget *>(object);
        // Separate windows and widgets hidden relative to the root are skipped together with their
        // subtrees.
        if (!widget || widget->isWindow() || !widget->isVisibleTo(root))
            continue;
        const QRect box(widget->mapTo(root, QPoint(0, 0)), widget->size());
        // A block is not walked here; its own screenOrder orders its widgets, and the block is
        // sorted by its outer box.
        if (hasOwnOrder(widget)) {
            stops.push_back({box, FocusOrder::screenOrder(widget)});
            continue;
        }
        // A tab stop that also has children is listed before them, then walked into.
        if (isTabStop(widget))
            stops.push_back({box, {widget}});
        collect(root, widget, stops);
    }
}

} // namespace

FocusOrder::FocusOrder(QWidget *root)
    : QObject(root)
    , m_root(root)
{
    // Key presses go to the focused widget, not the root, so the filter is on the whole
    // application.
    qApp->installEventFilter(this);
}

FocusOrder::~FocusOrder()
{
    // The application may already be gone when this is destroyed during shutdown.
    if (qApp)
        qApp->removeEventFilter(this);
}

std::vector<QWidget *> FocusOrder::screenOrder(QWidget *root)
{
    std::vector<Stop> stops;
    collect(root, root, stops);
    // Rows first: by vertical centre, a stop joining the row of the first stop it overlaps
    // vertically, so controls of different heights centred on one line stay one row.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const Stop &a, const Stop &b) { return a.box.center().y() < b.box.center().y(); });
    std::vector<QWidget *> order;
    // Stops are in order of centre; a row is the run from rowStart up to the first stop that does
    // not overlap rowStart's vertical span.
    for (auto rowStart = stops.begin(); rowStart != stops.end();) {
        const QRect first = rowStart->box;
        auto rowEnd = std::find_if(rowStart, stops.end(), [&](const Stop &stop) {
            // QRect's bottom is inclusive, hence the +1: after a first stop spanning 10 to 29, a
            // stop with top 30 touches but does not overlap, so it starts a new row.
            return stop.box.top() >= first.bottom() + 1 || stop.box.bottom() + 1 <= first.top();
        });
        // Stable, so stops with equal left edges keep their centre order.
        std::stable_sort(rowStart, rowEnd, [](const Stop &a, const Stop &b) { return a.box.left() < b.box.left(); });
        for (auto stop = rowStart; stop != rowEnd; ++stop)
            order.insert(order.end(), stop->widgets.begin(), stop->widgets.end());
        rowStart = rowEnd;
    }
    return order;
}

void FocusOrder::arrange()
{
    const std::vector<QWidget *> order = screenOrder(m_root);
    // Each pair is chained in turn; a list of zero or one widget sets nothing.
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

bool FocusOrder::isOutermost() const
{
    if (m_root->isWindow())
        return true;
    // The walk stops at the first window; an ancestor below it with an order of its own arranges
    // instead.
    for (const QWidget *ancestor = m_root->parentWidget(); ancestor;
         ancestor = ancestor->isWindow() ? nullptr : ancestor->parentWidget())
        if (hasOwnOrder(ancestor))
            return false;
    return true;
}

bool FocusOrder::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        const auto *target = static_cast<QWidget *>(watched);
        // The outermost order of the window arranges the whole of it, blocks included.
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && target->window() == m_root->window()
            && (m_root == target || m_root->isAncestorOf(target)) && isOutermost())
            arrange();
    }
    // The event is never consumed.
    return QObject::eventFilter(watched, event);
}

} // namespace lumvar
