#pragma once

#include "async/CancelToken.h"
#include "service/CurrentUser.h"

#include <QCoroTask>
#include <QImage>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace lumvar {

/// A user's round avatar: their picture when it loads, otherwise their initials (or "?" without
/// a user) on a blue-violet gradient. The picture is fetched only from an https address or a
/// loopback http one, without the service's cookies. Main thread only.
class UserAvatarView final : public QWidget
{
    Q_OBJECT
public:
    /// Pictures larger than this are not read.
    static constexpr qint64 maximumImageBytes = 8 * 1024 * 1024;

    /// `side` is the diameter, `fontSize` the initials' size, both in points.
    UserAvatarView(int side, double fontSize, QWidget *parent = nullptr);
    ~UserAvatarView() override;

    void setUser(const std::optional<CurrentUser> &user);
    [[nodiscard]] const std::optional<CurrentUser> &user() const { return m_user; }

    /// The text drawn when no picture is shown.
    [[nodiscard]] QString initials() const;
    /// Whether the user's picture is drawn.
    [[nodiscard]] bool showsImage() const { return !m_image.isNull(); }
    /// Whether a picture is being fetched.
    [[nodiscard]] bool isLoading() const { return m_loading; }

    /// Whether a picture at `url` may be fetched at all.
    [[nodiscard]] static bool isLoadableAddress(const QUrl &url);

    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    /// A fetch ended, with or without a picture.
    void loadFinished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> load(QUrl url, CancelToken token);
    void finishLoad(const QUrl &url, const QImage &image);

    int m_side = 0;
    double m_fontSize = 0.0;
    std::optional<CurrentUser> m_user;
    QUrl m_requested;
    QImage m_image;
    CancelToken m_loadToken;
    bool m_loading = false;
};

} // namespace lumvar
