#pragma once

#include "ui/shell/ExtensionServices.h"
#include "ui/shell/WorkspaceDestination.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace lumvar {

class AppAlertLayer;
class CheckingSignInView;
class GenerativeExtendViewModel;
class LoginGateView;
class SignedInScreen;
class UpdateBannerView;
class UpdateChecker;
class VideoGenerationViewModel;

/// The one root of the panel. From the sign-in state it shows the checking placeholder, the
/// sign-in gate or the signed-in screen; above any of them the update banner while a newer
/// release is known; over everything the alert layer. Each time it appears it restores the
/// session and checks for an update. It owns both tool view models, which outlive every screen,
/// and keeps the chosen workspace and whether the purchase gate is open across sign-outs.
/// Main thread only.
class ExtensionMainView final : public QWidget
{
    Q_OBJECT
public:
    enum class Screen { checking, signIn, signedIn };

    /// The services must outlive the view.
    ExtensionMainView(const ExtensionServices &services, std::unique_ptr<GenerativeExtendViewModel> generativeExtend,
                      std::unique_ptr<VideoGenerationViewModel> videoGeneration, QWidget *parent = nullptr);
    ~ExtensionMainView() override;

    /// Where the banner's "Update" sends the editor: the application that handles this scheme.
    [[nodiscard]] static QUrl updateURL();

    [[nodiscard]] Screen screen() const { return m_screen; }
    /// The screen below the banner.
    [[nodiscard]] QWidget *content() const { return m_content; }
    [[nodiscard]] CheckingSignInView *checkingView() const;
    [[nodiscard]] LoginGateView *loginGate() const;
    [[nodiscard]] SignedInScreen *signedInScreen() const;
    /// None while no newer release is known.
    [[nodiscard]] UpdateBannerView *updateBanner() const;
    [[nodiscard]] AppAlertLayer *alertLayer() const { return m_alertLayer; }

    /// Made on first use and kept for the life of the view.
    [[nodiscard]] UpdateChecker &updateChecker();

    [[nodiscard]] WorkspaceDestination workspace() const { return m_workspace; }
    [[nodiscard]] bool isPurchasePresented() const { return m_isPurchasePresented; }
    [[nodiscard]] GenerativeExtendViewModel &generativeExtendViewModel() const { return *m_generativeExtend; }
    [[nodiscard]] VideoGenerationViewModel &videoGenerationViewModel() const { return *m_videoGeneration; }

Q_SIGNALS:
    /// The screen below the banner was replaced.
    void screenChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void syncScreen();
    void syncBanner();
    void startAppearTasks();
    [[nodiscard]] QWidget *makeScreen(Screen screen);

    ExtensionServices m_services;
    std::unique_ptr<GenerativeExtendViewModel> m_generativeExtend;
    std::unique_ptr<VideoGenerationViewModel> m_videoGeneration;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    WorkspaceDestination m_workspace = WorkspaceDestination::generativeExtend;
    bool m_isPurchasePresented = false;

    QVBoxLayout *m_stack = nullptr;
    Screen m_screen = Screen::checking;
    QPointer<QWidget> m_content;
    QPointer<UpdateBannerView> m_banner;
    std::optional<QString> m_bannerVersion;
    AppAlertLayer *m_alertLayer = nullptr;
};

} // namespace lumvar
