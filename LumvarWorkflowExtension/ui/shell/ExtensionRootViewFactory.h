#pragma once

#include <QObject>

class QWidget;

/// Builds the panel's object graph and its root view. Kept outside any namespace, like the view
/// controller that reaches it: its run-time class name is exactly its name.
class ExtensionRootViewFactory final : public QObject
{
    Q_OBJECT
public:
    ExtensionRootViewFactory() = default;

    /// The root view for the view controller; `extensionContext` (possibly null) is not read.
    /// Main thread only. The view has no parent: whoever places it owns it.
    [[nodiscard]] static QWidget *makeRootViewWithExtensionContext(QObject *extensionContext);

    /// The timeline bridge, both tool view models, the analytics start and the shared services,
    /// in that order, then the root view over them. Nothing here waits. Main thread only.
    [[nodiscard]] static QWidget *makeRootView();
};
