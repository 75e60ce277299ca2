#pragma once

#include "media/FFmpegHandles.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

namespace lumvar::media {

/// A decoded picture or piece of sound on its way from the thread that decodes to the thread
/// that encodes.
struct DecodedFrame
{
    enum class Track { Video, Audio };
    Track track = Track::Video;
    Frame frame;
};

/// The bounded hand-over between one producer and one consumer. A full-size picture is large
/// (4K 4:2:0 is 12 MiB), so at most `maxPictures` of them wait, and at most `maxFrames` frames of
/// any kind: memory stays bounded whatever the source interleaves. The producer ends the stream
/// with `finish` or `fail`; the consumer can `close` it early, which makes every later `push`
/// return false at once so the producer can stop.
class FrameQueue
{
public:
    FrameQueue(std::size_t maxPictures, std::size_t maxFrames)
        : m_maxPictures(maxPictures)
        , m_maxFrames(maxFrames)
    {
    }

    /// Waits for room. False when the consumer has closed the queue (the frame is dropped).
    bool push(DecodedFrame item)
    {
        std::unique_lock lock(m_mutex);
        const bool picture = item.track == DecodedFrame::Track::Video;
        m_changed.wait(lock, [&] {
            return m_closed || (m_items.size() < m_maxFrames && (!picture || m_pictures < m_maxPictures));
        });
        if (m_closed)
            return false;
        m_pictures += picture ? 1 : 0;
        m_items.push_back(std::move(item));
        m_changed.notify_all();
        return true;
    }

    /// Waits for the next frame; none once the producer has finished and everything was taken.
    /// Rethrows the producer's failure after the frames it delivered before it.
    std::optional<DecodedFrame> pop()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_items.empty() || m_ended || m_closed; });
        if (m_items.empty()) {
            if (m_error)
                std::rethrow_exception(m_error);
            return std::nullopt;
        }
        DecodedFrame item = std::move(m_items.front());
        m_items.pop_front();
        m_pictures -= item.track == DecodedFrame::Track::Video ? 1 : 0;
        m_changed.notify_all();
        return item;
    }

    void finish() { end(nullptr); }
    void fail(std::exception_ptr error) { end(std::move(error)); }

    /// The consumer needs nothing more: wakes and refuses the producer, frees what waits.
    void close()
    {
        std::deque<DecodedFrame> dropped;
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
            dropped.swap(m_items);
            m_pictures = 0;
        }
        m_changed.notify_all();
    }

private:
    void end(std::exception_ptr error)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_ended = true;
            m_error = std::move(error);
        }
        m_changed.notify_all();
    }

    const std::size_t m_maxPictures;
    const std::size_t m_maxFrames;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<DecodedFrame> m_items;
    std::size_t m_pictures = 0;
    bool m_ended = false;
    bool m_closed = false;
    std::exception_ptr m_error;
};

} // namespace lumvar::media
