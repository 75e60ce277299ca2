#pragma once

#include <QMimeData>

namespace lumvar {

/// Marks the drags this process starts, so our own drop zone can tell a result dragged out of
/// the panel from a clip dragged in. Qt cannot offer a different set of actions to targets
/// inside the application, and the drag's source object is only known while Qt's own drag loop
/// runs.
class InProcessDrag
{
public:
    static void mark(QMimeData &data);
    [[nodiscard]] static bool isMarked(const QMimeData &data);
};

} // namespace lumvar
