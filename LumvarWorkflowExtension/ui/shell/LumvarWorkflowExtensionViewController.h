#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

/// The panel's principal view controller: the host's extension layer creates it by this class
/// name (hence no namespace: the run-time name is exactly the class name) and asks it for its
/// view once. It keeps nothing but that view.
class LumvarWorkflowExtensionViewController final : public QObject
{
    Q_OBJECT
public:
    /// A user-interface file name, if any is given, is ignored: the view is built in code.
    Q_INVOKABLE explicit LumvarWorkflowExtensionViewController(const QString &uiFileName = {},
                                                               QObject *parent = nullptr);
    ~LumvarWorkflowExtensionViewController() override;

    /// The root view, built on first request. From any thread: from another than the main one the
    /// build runs on the main thread, and this returns once the view is set (the main thread must
    /// be running its event loop). The view has no parent until the host places it; a view never
    /// placed goes with the controller.
    [[nodiscard]] Q_INVOKABLE QWidget *view();
    [[nodiscard]] bool isViewLoaded() const { return !m_view.isNull(); }

    /// The object the host hands the extension; none here.
    [[nodiscard]] QObject *extensionContext() const { return nullptr; }

private:
    void loadView();

    QPointer<QWidget> m_view;
};
