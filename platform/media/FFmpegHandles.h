#pragma once

// Owning handles for FFmpeg objects: each deleter calls the library's own free function, so an
// early return or an exception can never leak a context. Adopting a raw pointer is always an
// explicit constructor call; nothing converts implicitly.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace lumvar::media {

struct InputFormatContextDeleter
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
/// A demuxer opened by `avformat_open_input`.
using InputFormatContext = std::unique_ptr<AVFormatContext, InputFormatContextDeleter>;

struct OutputFormatContextDeleter
{
    void operator()(AVFormatContext *context) const
    {
        // Output contexts close their file separately (the examples' asymmetric clean-up).
        if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
/// A muxer made by `avformat_alloc_output_context2`.
using OutputFormatContext = std::unique_ptr<AVFormatContext, OutputFormatContextDeleter>;

struct CodecContextDeleter
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct FrameDeleter
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

struct SwsContextDeleter
{
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};
using ScaleContext = std::unique_ptr<SwsContext, SwsContextDeleter>;

struct SwrContextDeleter
{
    void operator()(SwrContext *context) const { swr_free(&context); }
};
using ResampleContext = std::unique_ptr<SwrContext, SwrContextDeleter>;

struct AudioFifoDeleter
{
    void operator()(AVAudioFifo *fifo) const { av_audio_fifo_free(fifo); }
};
using AudioFifo = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

/// An options dictionary; FFmpeg calls take `&dictionary.entries` and may replace it.
class Dictionary
{
public:
    Dictionary() = default;
    ~Dictionary() { av_dict_free(&entries); }
    Dictionary(const Dictionary &) = delete;
    Dictionary &operator=(const Dictionary &) = delete;

    void set(const char *key, const char *value) { av_dict_set(&entries, key, value, 0); }

    AVDictionary *entries = nullptr;
};

/// Fresh frame and packet; throw `MediaError` when memory runs out.
Frame makeFrame();
Packet makePacket();

} // namespace lumvar::media
