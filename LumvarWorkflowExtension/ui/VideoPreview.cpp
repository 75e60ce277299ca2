/*
 * Plays a movie into a QVideoSink and paints its latest frame, scaled and cropped to fill the
 * widget. update decides whether to keep or replace the player. Each new frame from the sink goes
 * to a small shared thread pool for conversion, and the watcher's finished handler stores the
 * image and repaints. A generation counter, bumped whenever a player is released, lets that
 * handler drop images that belong to a replaced player.
 */
#include "ui/VideoPreview.h"

#include "ui/PanelLook.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPainter>
#include <QThreadPool>
#include <QVideoSink>
#include <QtConcurrent>

#include <cmath>

namespace lumvar {

namespace {
/// Frame conversion for every preview; a few threads are plenty for the handful that can loop.
QThreadPool &conversionPool()
{
    static QThreadPool pool;
    // The lambda runs once, on the first call, so the thread cap is set a single time before any
    // task is queued.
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
    // A missing player counts as no file, so an empty url with no player matches and does nothing.
    const std::optional<QUrl> current = m_player ? std::optional<QUrl>(m_player->source()) : std::nullopt;
    if (current == url) {
        if (m_player) {
            applyMute(isMuted);
            m_player->setLoops(shouldLoop ? QMediaPlayer::Infinite : 1);
            // play is called again even for the same file, so a paused or finished player starts
            // again.
            m_player->play();
        }
        return;
    }
    releasePlayer();
    m_image = {};
    QWidget::update();
    if (url)
        makePlayer(*url, shouldLoop, isMuted);
}

void VideoPreview::makePlayer(const QUrl &url, bool shouldLoop, bool isMuted)
{
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(m_player);
    m_sink = new QVideoSink(m_player);
    m_player->setAudioOutput(m_audio);
    m_player->setVideoSink(m_sink);
    applyMute(isMuted);
    if (shouldLoop)
        m_player->setLoops(QMediaPlayer::Infinite);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoPreview::onFrame);
    m_player->setSource(url);
    m_player->play();
}

void VideoPreview::releasePlayer()
{
    if (!m_player)
        return;
    m_player->pause();
    ++m_playerGeneration;
    // Detaching the sink here stops any further frames from reaching onFrame while the player is
    // being torn down.
    m_sink->disconnect(this);
    // Released on the next turn of the event loop: the backend may still be delivering to it.
    m_player->deleteLater();
    m_player = nullptr;
    m_audio = nullptr;
    m_sink = nullptr;
}

void VideoPreview::applyMute(bool isMuted)
{
    m_audio->setMuted(isMuted);
    m_audio->setVolume(isMuted ? 0.0f : 1.0f);
}

void VideoPreview::onFrame(const QVideoFrame &frame)
{
    // Skipping while a conversion runs keeps at most one frame in flight per preview; the first
    // frame after it finishes is taken instead.
    if (!isVisible() || !frame.isValid() || m_conversion.isRunning())
        return;
    // The target is in device pixels: a 200×100 widget at ratio 2 converts to 400×200, and the
    // ratio set on the image makes it paint back at 200×100.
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
    // Centre crop: a 400×300 frame covering 200×100 scales to 200×150, so y = 25 and the middle
    // 100 rows are kept.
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
