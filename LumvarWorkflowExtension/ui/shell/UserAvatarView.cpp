#include "ui/shell/UserAvatarView.h"

#include "ui/look/PanelLook.h"

#include "async/Spawn.h"
#include "service/NetworkTransfer.h"
#include "service/ServiceAddress.h"

#include <QNetworkCookie> // completes the jar's cookie lists

#include "service/NullCookieJar.h"

#include <QBuffer>
#include <QCache>
#include <QCoreApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace lumvar {

namespace {

const TransferLimits imageLimits{std::chrono::seconds(30), std::chrono::seconds(60)};

// Refuses bytes past the picture bound, which stops the transfer.
class BoundedBuffer final : public QBuffer
{
public:
    using QBuffer::QBuffer;

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        if (size() + length > UserAvatarView::maximumImageBytes)
            return -1;
        return QBuffer::writeData(data, length);
    }
};

// One manager for every avatar, keeping no cookies: a picture address comes from the service's
// answer and must never receive the session.
QNetworkAccessManager &imageNetwork()
{
    static QNetworkAccessManager *const network = [] {
        auto *manager = new QNetworkAccessManager(qApp);
        manager->setCookieJar(new NullCookieJar(manager));
        manager->setAutoDeleteReplies(false);
        return manager;
    }();
    return *network;
}

// The rail and the account menu show the same picture; each opening of the menu should not fetch
// it again.
QCache<QUrl, QImage> &imageCache()
{
    static QCache<QUrl, QImage> cache(8);
    return cache;
}

} // namespace

UserAvatarView::UserAvatarView(int side, double fontSize, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
    , m_fontSize(fontSize)
{
    setFixedSize(side, side);
}

UserAvatarView::~UserAvatarView()
{
    m_loadToken.cancel();
}

bool UserAvatarView::isLoadableAddress(const QUrl &url)
{
    return ServiceAddress::isAccepted(url);
}

QSize UserAvatarView::sizeHint() const
{
    return {m_side, m_side};
}

QString UserAvatarView::initials() const
{
    return m_user ? m_user->initials() : QStringLiteral("?");
}

void UserAvatarView::setUser(const std::optional<CurrentUser> &user)
{
    if (m_user == user)
        return;
    m_user = user;
    const QUrl address = (user && user->image) ? *user->image : QUrl();
    if (address != m_requested) {
        m_loadToken.cancel();
        m_loadToken = CancelToken();
        m_requested = address;
        m_image = QImage();
        m_loading = false;
        if (isLoadableAddress(address)) {
            if (const QImage *cached = imageCache().object(address)) {
                m_image = *cached;
            } else {
                m_loading = true;
                QPointer<UserAvatarView> self(this);
                CancelToken token = m_loadToken;
                spawn(this, [self, address, token]() -> QCoro::Task<void> {
                    if (!self)
                        co_return;
                    QCoro::Task<void> loading = self->load(address, token);
                    co_await std::move(loading);
                });
            }
        }
    }
    update();
}

QCoro::Task<void> UserAvatarView::load(QUrl url, CancelToken token)
{
    QPointer<UserAvatarView> self(this);
    QNetworkRequest request(url);
    // Every hop of a redirect must obey the same address rule as the first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply *reply = imageNetwork().get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (isLoadableAddress(target))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });

    QImage image;
    auto buffer = std::make_unique<BoundedBuffer>();
    buffer->open(QIODevice::WriteOnly);
    try {
        QCoro::Task<TransferOutcome> transfer = NetworkTransfer::run(reply, imageLimits, token, buffer.get());
        const TransferOutcome outcome = co_await std::move(transfer);
        if (outcome.status && *outcome.status >= 200 && *outcome.status < 300 && !outcome.sinkFailed) {
            buffer->close();
            buffer->open(QIODevice::ReadOnly);
            QImageReader reader(buffer.get());
            image = reader.read();
        }
    } catch (const std::exception &) {
        // Any failure leaves the initials; it is not worth a line in the log.
    }
    if (self)
        self->finishLoad(url, image);
}

void UserAvatarView::finishLoad(const QUrl &url, const QImage &image)
{
    // A picture that arrives after the user changed belongs to someone else.
    if (url != m_requested)
        return;
    m_loading = false;
    m_image = image;
    if (!image.isNull())
        imageCache().insert(url, new QImage(image));
    update();
    Q_EMIT loadFinished();
}

void UserAvatarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, m_side, m_side);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);

    QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.36f, 0.48f, 1.0f));
    gradient.setColorAt(1, QColor::fromRgbF(0.54f, 0.36f, 1.0f));
    painter.fillRect(circle, gradient);

    if (!m_image.isNull()) {
        // Fill the circle keeping the picture's proportions; the circle crops the rest.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(circle.center().x() - scaled.width() / 2, circle.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.drawImage(target, m_image);
        return;
    }
    painter.setFont(PanelLook::font(m_fontSize, QFont::Bold));
    painter.setPen(PanelLook::primaryText());
    painter.drawText(circle, Qt::AlignCenter, initials());
}

} // namespace lumvar
