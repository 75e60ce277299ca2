#include "ui/preview/VideoPreview.h"

#include "ui/look/PanelLook.h"
#include "ui/look/RoundedCorners.h"
#include "ui/preview/ConversionPool.h"
#include "ui/preview/FrameConverter.h"
#include "ui/preview/PlaybackThreads.h"
#include "ui/preview/WindowVisibility.h"

#include <QPainter>
#include <QtConcurrent>

namespace lumvar {

VideoPreview::VideoPreview(QWidget *parent)
    : QWidget(parent)
    , m_converter(std::make_shared<FrameConverter>())
    , m_windowVisibility(new WindowVisibility(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(&m_conversion, &QFutureWatcher<QImage>::finished, this, &VideoPreview::onConverted);
    connect(m_windowVisibility, &WindowVisibility::outOfSightChanged, this, &VideoPreview::onWindowOutOfSight);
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
    PlaybackThreads::instance().adopt(*m_player);
    const quint64 generation = ++m_playerGeneration;
    // Both arrive queued: the status from the player's thread, the frames from whichever thread
    // the media backend delivers them on (the player's sink thread with GStreamer, one of the
    // backend's own with FFmpeg). Once the player is disconnected nothing more comes; whatever
    // it sent before is recognised by its generation and dropped.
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
    QMetaObject::invokeMethod(m_player.get(), [player = m_player.get(), url, shouldLoop, isMuted,
                                               neverHeard = m_isNeverHeard, held = m_windowVisibility->isOutOfSight()] {
        player->hold(held);
        player->open(url, shouldLoop, isMuted, neverHeard);
    });
}

void VideoPreview::onWindowOutOfSight(bool outOfSight)
{
    // Nobody can see a minimised window's previews: decoding them would only burn the editor's
    // cores. Back in sight, the player plays on from where it was and its kept picture is drawn.
    if (m_player)
        QMetaObject::invokeMethod(m_player.get(), [player = m_player.get(), outOfSight] { player->hold(outOfSight); });
    if (canBeSeen())
        convertLatest();
}

void VideoPreview::ReleaseOnItsThread::operator()(PreviewPlayer *player) const
{
    PlaybackThreads::instance().release(player);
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
    // A frame of the old file must never be drawn, nor hold the old pipeline's buffers.
    m_latest = {};
}

bool VideoPreview::canBeSeen() const
{
    // A minimised window keeps its widgets visible, and one not on screen may too.
    return isVisible() && !visibleRegion().isEmpty() && !m_windowVisibility->isOutOfSight();
}

void VideoPreview::onFrame(const QVideoFrame &frame)
{
    // The empty frame a stop sends leaves the last picture standing.
    if (!frame.isValid())
        return;
    ++m_framesReceived;
    if (!canBeSeen()) {
        m_latest = frame;
        return;
    }
    if (m_converting)
        return;
    m_latest = frame;
    convertLatest();
}

void VideoPreview::convertLatest()
{
    if (m_converting || !m_latest.isValid())
        return;
    const double ratio = devicePixelRatioF();
    const QSize target = (QSizeF(size()) * ratio).toSize();
    if (target.isEmpty())
        return;
    if (!m_corners || m_corners->ratio() != ratio)
        m_corners = std::make_shared<const RoundedCorners>(PanelLook::frameRadius, ratio);
    m_converting = true;
    m_convertingFor = m_playerGeneration;
    ++m_conversionsStarted;
    m_conversion.setFuture(QtConcurrent::run(
        &ConversionPool::instance(),
        [converter = m_converter, corners = m_corners, frame = std::exchange(m_latest, {}), target, ratio] {
            QImage image = converter->convert(frame, target);
            if (image.isNull())
                return image;
            corners->apply(image);
            image.setDevicePixelRatio(ratio);
            return image;
        }));
}

void VideoPreview::onConverted()
{
    m_converting = false;
    // A frame of a player that has since been replaced is not shown; nor is a frame that could
    // not be read, which leaves the last picture standing.
    if (m_convertingFor != m_playerGeneration)
        return;
    QImage image = m_conversion.result();
    if (image.isNull())
        return;
    m_image = std::move(image);
    QWidget::update();
    Q_EMIT frameShown();
}

void VideoPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What played while hidden shows at once, not at the next frame.
    if (canBeSeen())
        convertLatest();
}

void VideoPreview::paintEvent(QPaintEvent *)
{
    // Scrolled back into view: the frame kept meanwhile is converted now. A window can be painted
    // while minimised (an overlay's animation above the preview).
    if (m_latest.isValid() && canBeSeen())
        convertLatest();
    if (m_image.isNull())
        return;
    QPainter painter(this);
    // The picture comes at the widget's size with its corners already cut, so drawing it is a
    // copy. Only a picture made before a resize is scaled, until the next frame replaces it.
    if (m_image.deviceIndependentSize() == QSizeF(size())) {
        painter.drawImage(QPointF(0, 0), m_image);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), m_image);
}

} // namespace lumvar
