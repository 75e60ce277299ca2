#pragma once

#include <QDrag>

#include <functional>

namespace lumvar {

/// Runs a prepared drag and returns the action the drop target took (`Qt::IgnoreAction` when
/// the drop was refused or cancelled). The system's runner blocks in Qt's drag loop, which needs
/// a real display; tests run drags offscreen with a runner of their own.
using DragRunner = std::function<Qt::DropAction(QDrag &drag)>;

/// Offers copy and link, as editors and file managers expect for a file they should take in.
[[nodiscard]] inline DragRunner systemDragRunner()
{
    return [](QDrag &drag) { return drag.exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction); };
}

} // namespace lumvar
