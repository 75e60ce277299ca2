#include "ui/preview/VideoPreview.h"

#include "ui/look/PanelLook.h"
#include "ui/preview/PlaybackThread.h"

#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent>

#include <cmath>

namespace lumvar {

namespace {
/// Frame conversion for every preview; a few threads are plenty for the handful that can loop.
QThreadPool &conversionPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}
} // namespace

VideoPreview::VideoPreview(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(&m_conversion, &QFutureWatcher<QImage>::finished, this, [this] {
        // A frame of a player that has since been replaced is not shown.
        if (m_convertingFor != m_playerGeneration)
            return;
        m_image = m_conversion.result();
        QWidget::update();
        Q_EMIT frameShown();
    });
}

VideoPreview::~VideoPreview()
{
    releasePlayer();
}

void VideoPreview::update(const std::optional<QUrl> &url, bool shouldLoop, bool isMuted)
{
    if (m_url == url) {
        if (m_player)
            QMetaObject::invokeMethod(m_player.get(), [player = m_player.get(), shouldLoop, isMuted] {
                player->apply(shouldLoop, isMuted);
            });
        return;
    }
    const bool hadStatus = m_status != PlaybackStatus{};
    releasePlayer();
    m_image = {};
    QWidget::update();
    if (hadStatus)
        Q_EMIT playbackStatusChanged();
    if (url)
        makePlayer(*url, shouldLoop, isMuted);
}

void VideoPreview::makePlayer(const QUrl &url, bool shouldLoop, bool isMuted)
{
    m_url = url;
    m_player.reset(new PreviewPlayer);
    PlaybackThread::instance().adopt(*m_player);
    const quint64 generation = ++m_playerGeneration;
    // Both arrive queued from the playback thread; whatever a released player still sent is
    // recognised by its generation and dropped.
    connect(m_player.get(), &PreviewPlayer::frameChanged, this, [this, generation](const QVideoFrame &frame) {
        if (generation == m_playerGeneration)
            onFrame(frame);
    });
    connect(m_player.get(), &PreviewPlayer::statusChanged, this,
            [this, generation](const PlaybackStatus &status) {
                if (generation != m_playerGeneration || status == m_status)
                    return;
                m_status = status;
                Q_EMIT playbackStatusChanged();
            });
    QMetaObject::invokeMethod(m_player.get(), [player = m_player.get(), url, shouldLoop, isMuted] {
        player->open(url, shouldLoop, isMuted);
    });
}

void VideoPreview::ReleaseOnPlaybackThread::operator()(PreviewPlayer *player) const
{
    PlaybackThread::instance().release(player);
}

void VideoPreview::releasePlayer()
{
    if (!m_player)
        return;
    ++m_playerGeneration;
    m_player->disconnect(this);
    m_player.reset();
    m_url.reset();
    m_status = {};
}

void VideoPreview::onFrame(const QVideoFrame &frame)
{
    if (!isVisible() || !frame.isValid() || m_conversion.isRunning())
        return;
    const QSize target = (QSizeF(size()) * devicePixelRatioF()).toSize();
    if (target.isEmpty())
        return;
    const double ratio = devicePixelRatioF();
    m_convertingFor = m_playerGeneration;
    m_conversion.setFuture(QtConcurrent::run(&conversionPool(), [frame, target, ratio] {
        QImage image = aspectFilled(frame.toImage(), target);
        image.setDevicePixelRatio(ratio);
        return image;
    }));
}

QImage VideoPreview::aspectFilled(const QImage &frame, QSize target)
{
    if (frame.isNull() || target.isEmpty())
        return {};
    const QImage scaled = frame.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const int x = (scaled.width() - target.width()) / 2;
    const int y = (scaled.height() - target.height()) / 2;
    return scaled.copy(x, y, target.width(), target.height()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void VideoPreview::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(PanelLook::roundedRect(QRectF(rect()), PanelLook::frameRadius));
    painter.drawImage(QRectF(rect()), m_image);
}

} // namespace lumvar
