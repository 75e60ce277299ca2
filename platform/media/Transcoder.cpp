#include "media/Transcoder.h"

#include "media/FFmpegHandles.h"
#include "media/FrameQueue.h"
#include "media/ImageGenerator.h"
#include "media/MediaError.h"
#include "media/MovieInput.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

namespace lumvar::media {

namespace {

// Sends a frame (or the final null) to an encoder and writes every packet it gives back.
void encodeAndWrite(AVCodecContext *encoder, const AVFrame *frame, AVStream *out, AVFormatContext *output)
{
    checkAv(avcodec_send_frame(encoder, frame), "Could not encode");
    Packet packet = makePacket();
    while (true) {
        const int received = avcodec_receive_packet(encoder, packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        checkAv(received, "Could not encode");
        // The H.264 encoder leaves durations out; without one the last picture would add
        // nothing to the track's length.
        if (packet->duration <= 0 && encoder->codec_type == AVMEDIA_TYPE_VIDEO && encoder->framerate.num > 0)
            packet->duration = av_rescale_q(1, av_inv_q(encoder->framerate), encoder->time_base);
        av_packet_rescale_ts(packet.get(), encoder->time_base, out->time_base);
        packet->stream_index = out->index;
        checkAv(av_interleaved_write_frame(output, packet.get()), "Could not write the output");
    }
}

// What the scaler was set up for.
struct ScalerInput
{
    int width = 0;
    int height = 0;
    int format = -1;
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    friend bool operator==(const ScalerInput &, const ScalerInput &) = default;
};

// How an output's colour is meant, as the encoder and the container state it.
struct ColourDescription
{
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// The output says what the source picture says. The one exception is a picture stored as RGB:
// the output is YUV, made here with the BT.709 matrix, and says so.
ColourDescription outputColour(const AVFrame *picture)
{
    ColourDescription colour{picture->color_primaries, picture->color_trc, picture->colorspace, picture->color_range};
    const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
    if (colour.matrix == AVCOL_SPC_RGB || (format && (format->flags & AV_PIX_FMT_FLAG_RGB))) {
        colour.matrix = AVCOL_SPC_BT709;
        colour.range = AVCOL_RANGE_MPEG;
    }
    return colour;
}

// The scaler's name for a matrix. An unstated one is converted as players would show it (BT.709
// from 720 lines up, BT.601 below), which leaves YUV as it is and only decides RGB sources.
int scalerMatrix(AVColorSpace matrix, int height)
{
    if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RGB)
        return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    return static_cast<int>(matrix);
}

// Pictures and sound frames decoded ahead of the encoder: enough to keep both sides busy,
// few enough that a 4K source holds well under 100 MiB in flight.
constexpr std::size_t kPicturesInFlight = 4;
constexpr std::size_t kFramesInFlight = 64;

// Runs the decoding on a thread of its own. Leaving the scope by any path (the end, a failure,
// a cancellation) closes the queue, which wakes and stops the thread, and joins it.
class ProducerThread
{
public:
    template<typename Work>
    ProducerThread(FrameQueue &queue, Work work)
        : m_queue(queue)
        , m_thread([&queue, work = std::move(work)] {
            try {
                work();
                queue.finish();
            } catch (...) {
                queue.fail(std::current_exception());
            }
        })
    {
    }
    ~ProducerThread()
    {
        m_queue.close();
        m_thread.join();
    }
    ProducerThread(const ProducerThread &) = delete;
    ProducerThread &operator=(const ProducerThread &) = delete;

private:
    FrameQueue &m_queue;
    std::thread m_thread;
};

struct VideoPath
{
    int inputIndex = -1;
    const AVStream *in = nullptr;
    CodecContext decoder;
    CodecContext encoder;
    ScaleContext scaler;
    ScalerInput scalerInput;
    Frame scaled; // the scaler's output, reused
    AVStream *out = nullptr;
    std::int64_t startTime = 0; // the range in the input stream's time base, on the movie's clock
    std::int64_t endTime = 0;
    std::optional<std::int64_t> reference; // the first kept picture's time: 0 in the output
    bool done = false;
};

struct AudioPath
{
    int inputIndex = -1;
    const AVStream *in = nullptr;
    CodecContext decoder;
    CodecContext encoder;
    ResampleContext resampler;
    AudioFifo fifo;
    AVStream *out = nullptr;
    // Sample positions on the movie's clock at the encoder's rate.
    std::optional<std::int64_t> frontSample; // of the buffer's first sample; known from the first frame
    std::int64_t startSample = 0;            // the range's start: nothing before it is needed
    std::int64_t endSample = 0;
    std::optional<std::int64_t> referenceSample; // the first kept picture's time
    bool aligned = false;                        // the buffer starts at the reference
    std::int64_t samplesEncoded = 0;
    bool done = false;
};

int chooseSampleRate(const AVCodec *codec, int wanted)
{
    if (!codec->supported_samplerates)
        return wanted;
    int best = 48000;
    for (const int *rate = codec->supported_samplerates; *rate; ++rate) {
        if (*rate == wanted)
            return wanted;
    }
    return best;
}

class Job
{
public:
    Job(const ExportRequest &request, const TranscodeSettings &settings, const ExportControl &control)
        : m_request(request)
        , m_settings(settings)
        , m_control(control)
    {
    }

    void run()
    {
        m_control.throwIfCancelled();
        m_input = openMovieInput(m_request.sourcePath);
        const auto videoIndex = firstVideoStream(m_input.get());
        if (!videoIndex)
            throw MediaError(QStringLiteral("The movie has no video track."));
        openOutput();
        setUpVideo(*videoIndex);
        // The same sound track the stream copy carries, not FFmpeg's "best" (the highest rate).
        if (const auto audioIndex = firstDecodableAudioStream(m_input.get()))
            setUpAudio(*audioIndex);
        seekToStart();
        transcodeAll(); // writes the header with the first picture
        checkAv(av_write_trailer(m_output.get()), "Could not finish the output");
        checkAv(avio_closep(&m_output->pb), "Could not close the output file");
    }

private:
    void openOutput()
    {
        AVFormatContext *raw = nullptr;
        m_outputName = QFile::encodeName(m_request.outputPath);
        const char *muxer = m_request.fileType == MovieFileType::QuickTime ? "mov" : "mp4";
        checkAv(avformat_alloc_output_context2(&raw, nullptr, muxer, m_outputName.constData()), "Could not set up the output");
        m_output = OutputFormatContext(raw);
    }

    void setUpVideo(int index)
    {
        m_video.inputIndex = index;
        m_video.in = m_input->streams[index];
        m_video.decoder = openDecoder(m_video.in);
        // The track is added now so it comes first; its encoder and description wait for the
        // first picture, which is the one place that says how its colour is meant.
        m_video.out = avformat_new_stream(m_output.get(), nullptr);
        if (!m_video.out)
            throw MediaError(QStringLiteral("Out of memory for an output track."));
        m_video.startTime = toStreamTime(m_request.timeRange.startSeconds, m_video.in->time_base);
        m_video.endTime = toStreamTime(m_request.timeRange.endSeconds(), m_video.in->time_base);
    }

    // Opens the H.264 encoder for pictures like `first`, describes the track and writes the
    // output's header. The output carries the source's colour description (primaries, transfer,
    // matrix, range) as the first picture states it: from the container, or from the codec's own
    // parameters when only those carry it, as with many phones' HEVC. Without it every player
    // would take the pictures for BT.709 and show HLG or BT.601 colours shifted. What the source
    // leaves unspecified stays unspecified.
    void openVideoEncoder(const AVFrame *first)
    {
        // Pictures stored with non-square pixels (HDV, anamorphic DV) are scaled to square pixels
        // at the size they are shown at: the preset's box then bounds what the viewer sees, and
        // no player or service can show them squeezed by ignoring the pixel shape.
        const AVRational shape = sampleAspectRatio(m_input.get(), m_video.in, first);
        const QSize shown(displayWidth(first->width, shape), first->height);
        const QSize size = Transcoder::outputSize(shown, m_settings.fitWithin);
        const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            throw MediaError(QStringLiteral("This build has no H.264 encoder."));
        m_video.encoder = CodecContext(avcodec_alloc_context3(codec));
        if (!m_video.encoder)
            throw MediaError(QStringLiteral("Out of memory for the video encoder."));
        AVCodecContext *encoder = m_video.encoder.get();
        encoder->width = size.width();
        encoder->height = size.height();
        encoder->sample_aspect_ratio = AVRational{1, 1};
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->time_base = m_video.in->time_base;
        AVRational rate = m_video.in->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = m_video.in->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            encoder->framerate = rate;
        encoder->bit_rate = m_settings.videoBitrate;
        encoder->rc_max_rate = m_settings.videoMaxRate;
        encoder->rc_buffer_size = m_settings.videoBufferSize;
        const ColourDescription colour = outputColour(first);
        encoder->color_primaries = colour.primaries;
        encoder->color_trc = colour.transfer;
        encoder->colorspace = colour.matrix;
        encoder->color_range = colour.range;
        encoder->thread_count = 0;
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        Dictionary options;
        options.set("preset", m_settings.x264Preset);
        options.set("profile", "high");
        checkAv(avcodec_open2(encoder, codec, &options.entries), "Could not open the H.264 encoder");

        checkAv(avcodec_parameters_from_context(m_video.out->codecpar, encoder), "Could not describe the video track");
        m_video.out->time_base = encoder->time_base;
        if (const auto matrix = displayMatrix(m_video.in))
            setDisplayMatrix(m_video.out, *matrix);
        writeHeader();
    }

    void setUpAudio(int index)
    {
        m_audio.inputIndex = index;
        m_audio.in = m_input->streams[index];
        try {
            m_audio.decoder = openDecoder(m_audio.in);
        } catch (const MediaError &) {
            // A sound track we cannot decode is left out rather than failing the picture.
            m_audio = AudioPath();
            return;
        }
        AVCodecContext *decoder = m_audio.decoder.get();
        if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int channels = decoder->ch_layout.nb_channels;
            av_channel_layout_uninit(&decoder->ch_layout);
            av_channel_layout_default(&decoder->ch_layout, std::max(1, channels));
        }

        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            throw MediaError(QStringLiteral("This build has no AAC encoder."));
        m_audio.encoder = CodecContext(avcodec_alloc_context3(codec));
        if (!m_audio.encoder)
            throw MediaError(QStringLiteral("Out of memory for the audio encoder."));
        AVCodecContext *encoder = m_audio.encoder.get();
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder->sample_rate = chooseSampleRate(codec, decoder->sample_rate > 0 ? decoder->sample_rate : 48000);
        av_channel_layout_default(&encoder->ch_layout, m_settings.audioChannels);
        encoder->bit_rate = m_settings.audioBitrate;
        encoder->time_base = AVRational{1, encoder->sample_rate};
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        checkAv(avcodec_open2(encoder, codec, nullptr), "Could not open the AAC encoder");

        SwrContext *resampler = nullptr;
        checkAv(swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                                    &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr),
                "Could not set up resampling");
        m_audio.resampler = ResampleContext(resampler);
        checkAv(swr_init(resampler), "Could not set up resampling");
        m_audio.fifo = AudioFifo(av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, encoder->frame_size));
        if (!m_audio.fifo)
            throw MediaError(QStringLiteral("Out of memory for the audio buffer."));

        m_audio.out = avformat_new_stream(m_output.get(), nullptr);
        if (!m_audio.out)
            throw MediaError(QStringLiteral("Out of memory for an output track."));
        checkAv(avcodec_parameters_from_context(m_audio.out->codecpar, encoder), "Could not describe the audio track");
        m_audio.out->time_base = encoder->time_base;
        m_audio.startSample = std::llround(m_request.timeRange.startSeconds * encoder->sample_rate);
        m_audio.endSample = std::llround(m_request.timeRange.endSeconds() * encoder->sample_rate);
    }

    void writeHeader()
    {
        checkAv(avio_open(&m_output->pb, QByteArray(QByteArrayLiteral("file:") + m_outputName).constData(), AVIO_FLAG_WRITE),
                "Could not create the output file");
        Dictionary options;
        if (m_request.optimizeForNetworkUse && m_request.fileType == MovieFileType::Mpeg4)
            options.set("movflags", "+faststart");
        checkAv(avformat_write_header(m_output.get(), &options.entries), "Could not write the output's header");
    }

    void seekToStart() { seekToKeyframeAtOrBefore(m_input.get(), m_video.inputIndex, m_video.startTime); }

    [[nodiscard]] bool finished() const { return m_video.done && (!m_audio.encoder || m_audio.done); }

    // Reading and decoding run on a thread of their own and hand frames over through a small
    // bounded queue, so decoding the next pictures overlaps scaling and encoding this one.
    void transcodeAll()
    {
        FrameQueue queue(kPicturesInFlight, kFramesInFlight);
        {
            const ProducerThread decoding(queue, [this, &queue] { decodeAll(queue); });
            while (!finished()) {
                m_control.throwIfCancelled();
                std::optional<DecodedFrame> item = queue.pop();
                if (!item)
                    break;
                if (item->track == DecodedFrame::Track::Video)
                    videoFrame(item->frame.get());
                else
                    audioFrame(item->frame.get());
                m_videoFinished.store(m_video.done);
                m_audioFinished.store(m_audio.done);
            }
        }
        if (m_picturesEncoded == 0)
            throw MediaError(QStringLiteral("The range holds no picture to encode."));
        encodeAndWrite(m_video.encoder.get(), nullptr, m_video.out, m_output.get());
        if (m_audio.encoder) {
            resampleInto(nullptr);
            encodeAudio(true);
            encodeAndWrite(m_audio.encoder.get(), nullptr, m_audio.out, m_output.get());
        }
    }

    // The decoding thread: touches only the demuxer and the decoders.
    void decodeAll(FrameQueue &queue)
    {
        Packet packet = makePacket();
        Frame frame = makeFrame();
        while (!(m_videoFinished.load() && (!m_audio.decoder || m_audioFinished.load()))) {
            const int read = av_read_frame(m_input.get(), packet.get());
            if (read == AVERROR_EOF)
                break;
            checkAv(read, "Could not read the movie");
            bool open = true;
            if (packet->stream_index == m_video.inputIndex && !m_videoFinished.load())
                open = decode(m_video.decoder.get(), packet.get(), frame.get(), DecodedFrame::Track::Video, queue);
            else if (m_audio.decoder && packet->stream_index == m_audio.inputIndex && !m_audioFinished.load())
                open = decode(m_audio.decoder.get(), packet.get(), frame.get(), DecodedFrame::Track::Audio, queue);
            av_packet_unref(packet.get());
            if (!open)
                return;
        }
        if (!decode(m_video.decoder.get(), nullptr, frame.get(), DecodedFrame::Track::Video, queue))
            return;
        if (m_audio.decoder)
            decode(m_audio.decoder.get(), nullptr, frame.get(), DecodedFrame::Track::Audio, queue);
    }

    // False once the consumer has closed the queue.
    bool decode(AVCodecContext *decoder, const AVPacket *packet, AVFrame *frame, DecodedFrame::Track track, FrameQueue &queue)
    {
        const int sent = avcodec_send_packet(decoder, packet);
        // A damaged packet costs a frame, not the export.
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR_EOF)
            checkAv(sent, "Could not decode");
        while (true) {
            const int received = avcodec_receive_frame(decoder, frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received == AVERROR_INVALIDDATA)
                continue;
            checkAv(received, "Could not decode");
            Frame handed = makeFrame();
            av_frame_move_ref(handed.get(), frame);
            if (!queue.push(DecodedFrame{track, std::move(handed)}))
                return false;
        }
    }

    void videoFrame(AVFrame *frame)
    {
        if (m_video.done || frame->best_effort_timestamp == AV_NOPTS_VALUE)
            return;
        const std::int64_t time = frame->best_effort_timestamp;
        if (time < m_video.startTime)
            return;
        if (time >= m_video.endTime) {
            m_video.done = true;
            return;
        }
        if (!m_video.encoder)
            openVideoEncoder(frame);
        AVCodecContext *encoder = m_video.encoder.get();
        prepareScaler(frame);
        // One picture buffer serves every frame: the encoder copies what it is sent, and
        // av_frame_make_writable gives a fresh buffer should anything still hold the last one.
        if (!m_video.scaled) {
            m_video.scaled = makeFrame();
            m_video.scaled->format = encoder->pix_fmt;
            m_video.scaled->width = encoder->width;
            m_video.scaled->height = encoder->height;
            checkAv(av_frame_get_buffer(m_video.scaled.get(), 0), "Out of memory for a picture");
        }
        AVFrame *scaled = m_video.scaled.get();
        checkAv(av_frame_make_writable(scaled), "Out of memory for a picture");
        checkAv(sws_scale_frame(m_video.scaler.get(), scaled, frame), "Could not scale the picture");
        if (!m_video.reference) {
            m_video.reference = time;
            if (m_audio.encoder) {
                m_audio.referenceSample = std::llround(toSeconds(time, m_video.in->time_base) * m_audio.encoder->sample_rate);
                alignAudio();
                encodeAudio(false);
            }
        }
        scaled->pts = time - *m_video.reference;
        encodeAndWrite(encoder, scaled, m_video.out, m_output.get());
        ++m_picturesEncoded;
        m_control.reportProgress(toSeconds(time - m_video.startTime, m_video.in->time_base)
                                 / std::max(1e-6, m_request.timeRange.durationSeconds));
    }

    // One scaler for as long as the pictures keep their size and format, working in slices on
    // several threads (a 4K picture is too much for one core at the source's frame rate).
    void prepareScaler(const AVFrame *frame)
    {
        const ScalerInput input{frame->width, frame->height, frame->format, frame->colorspace, frame->color_range};
        if (m_video.scaler && input == m_video.scalerInput)
            return;
        const AVCodecContext *encoder = m_video.encoder.get();
        m_video.scaler = ScaleContext(sws_alloc_context());
        SwsContext *scaler = m_video.scaler.get();
        if (!scaler)
            throw MediaError(QStringLiteral("Out of memory for the picture scaler."));
        av_opt_set_int(scaler, "srcw", frame->width, 0);
        av_opt_set_int(scaler, "srch", frame->height, 0);
        av_opt_set_int(scaler, "src_format", frame->format, 0);
        av_opt_set_int(scaler, "dstw", encoder->width, 0);
        av_opt_set_int(scaler, "dsth", encoder->height, 0);
        av_opt_set_int(scaler, "dst_format", encoder->pix_fmt, 0);
        av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC, 0);
        av_opt_set_int(scaler, "threads", std::clamp(av_cpu_count(), 1, 8), 0);
        checkAv(sws_init_context(scaler, nullptr, nullptr), "Could not convert the picture's pixel format");
        // Convert with the picture's own matrix and range into what the output states (the same,
        // see outputColour; an unstated range is taken as video range), so the colour stays what
        // it was. Without this the scaler assumes BT.601 and video range on both sides.
        const int *sourceMatrix = sws_getCoefficients(scalerMatrix(frame->colorspace, frame->height));
        const int *outputMatrix = sws_getCoefficients(scalerMatrix(encoder->colorspace, frame->height));
        // Not checked, as before: where the pair of formats has no adjustable conversion the
        // scaler keeps its defaults, which is no reason to fail the export.
        sws_setColorspaceDetails(scaler, sourceMatrix, frame->color_range == AVCOL_RANGE_JPEG, outputMatrix,
                                 encoder->color_range == AVCOL_RANGE_JPEG, 0, 1 << 16, 1 << 16);
        m_video.scalerInput = input;
    }

    void audioFrame(AVFrame *frame)
    {
        if (!m_audio.frontSample) {
            // Sound keeps its place on the movie's clock: where its first sample lies decides
            // where the output's sound starts relative to the first picture.
            const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
            m_audio.frontSample = std::llround(toSeconds(pts, m_audio.in->time_base) * m_audio.encoder->sample_rate);
        }
        resampleInto(frame);
        alignAudio();
        encodeAudio(false);
    }

    // Drops sound before the range (or, once the first picture is known, before it) and pads
    // sound that starts after the first picture with silence, so the output's sound starts
    // with its picture and every sample keeps its distance from the picture.
    void alignAudio()
    {
        if (!m_audio.frontSample || m_audio.aligned)
            return;
        AVAudioFifo *fifo = m_audio.fifo.get();
        const std::int64_t keepFrom = m_audio.referenceSample.value_or(m_audio.startSample);
        if (*m_audio.frontSample < keepFrom) {
            const int drop = static_cast<int>(std::min<std::int64_t>(keepFrom - *m_audio.frontSample, av_audio_fifo_size(fifo)));
            av_audio_fifo_drain(fifo, drop);
            *m_audio.frontSample += drop;
        }
        if (!m_audio.referenceSample || *m_audio.frontSample < *m_audio.referenceSample)
            return;
        const std::int64_t gap = std::min(*m_audio.frontSample - *m_audio.referenceSample,
                                          m_audio.endSample - *m_audio.referenceSample);
        if (gap > 0)
            padFront(static_cast<int>(gap));
        m_audio.aligned = true;
    }

    void padFront(int samples)
    {
        AVCodecContext *encoder = m_audio.encoder.get();
        AudioFifo padded(av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels,
                                             samples + av_audio_fifo_size(m_audio.fifo.get())));
        if (!padded)
            throw MediaError(QStringLiteral("Out of memory for sound."));
        Frame silence = soundFrame(samples);
        av_samples_set_silence(silence->data, 0, samples, encoder->ch_layout.nb_channels, encoder->sample_fmt);
        checkAv(av_audio_fifo_write(padded.get(), reinterpret_cast<void **>(silence->data), samples), "Out of memory for sound");
        if (const int held = av_audio_fifo_size(m_audio.fifo.get()); held > 0) {
            Frame rest = soundFrame(held);
            checkAv(av_audio_fifo_read(m_audio.fifo.get(), reinterpret_cast<void **>(rest->data), held), "Could not buffer sound");
            checkAv(av_audio_fifo_write(padded.get(), reinterpret_cast<void **>(rest->data), held), "Out of memory for sound");
        }
        m_audio.fifo = std::move(padded);
        *m_audio.frontSample -= samples;
    }

    Frame soundFrame(int samples) const
    {
        const AVCodecContext *encoder = m_audio.encoder.get();
        Frame frame = makeFrame();
        frame->nb_samples = samples;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        checkAv(av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout), "Out of memory for sound");
        checkAv(av_frame_get_buffer(frame.get(), 0), "Out of memory for sound");
        return frame;
    }

    void resampleInto(const AVFrame *frame)
    {
        AVCodecContext *encoder = m_audio.encoder.get();
        Frame converted = makeFrame();
        converted->format = encoder->sample_fmt;
        converted->sample_rate = encoder->sample_rate;
        checkAv(av_channel_layout_copy(&converted->ch_layout, &encoder->ch_layout), "Out of memory for sound");
        const int room = swr_get_out_samples(m_audio.resampler.get(), frame ? frame->nb_samples : 0);
        if (room <= 0)
            return;
        converted->nb_samples = room;
        checkAv(av_frame_get_buffer(converted.get(), 0), "Out of memory for sound");
        const int made = checkAv(swr_convert(m_audio.resampler.get(), converted->data, room,
                                             frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr,
                                             frame ? frame->nb_samples : 0),
                                 "Could not resample the sound");
        if (made <= 0)
            return;
        checkAv(av_audio_fifo_write(m_audio.fifo.get(), reinterpret_cast<void **>(converted->data), made),
                "Out of memory for sound");
    }

    void encodeAudio(bool final)
    {
        AVCodecContext *encoder = m_audio.encoder.get();
        while (!m_audio.done && m_audio.aligned) {
            const int available = av_audio_fifo_size(m_audio.fifo.get());
            if (available == 0 || (available < encoder->frame_size && !final))
                return;
            const std::int64_t left = m_audio.endSample - *m_audio.referenceSample - m_audio.samplesEncoded;
            const int count = static_cast<int>(std::min<std::int64_t>({encoder->frame_size, available, left}));
            if (count <= 0) {
                m_audio.done = true;
                return;
            }
            Frame frame = soundFrame(count);
            checkAv(av_audio_fifo_read(m_audio.fifo.get(), reinterpret_cast<void **>(frame->data), count), "Could not buffer sound");
            frame->pts = m_audio.samplesEncoded;
            m_audio.samplesEncoded += count;
            encodeAndWrite(encoder, frame.get(), m_audio.out, m_output.get());
        }
    }

    const ExportRequest &m_request;
    const TranscodeSettings &m_settings;
    const ExportControl &m_control;
    InputFormatContext m_input;
    OutputFormatContext m_output;
    QByteArray m_outputName;
    VideoPath m_video;
    AudioPath m_audio;
    std::int64_t m_picturesEncoded = 0;
    // What the encoding side has finished with, for the decoding side to skip.
    std::atomic<bool> m_videoFinished{false};
    std::atomic<bool> m_audioFinished{false};
};

} // namespace

Transcoder::Transcoder(ExportRequest request, TranscodeSettings settings)
    : m_request(std::move(request))
    , m_settings(settings)
{
}

QSize Transcoder::outputSize(QSize source, QSize box)
{
    // The box is orientation-free: a portrait picture is fitted into the box turned upright.
    if (source.height() > source.width())
        box.transpose();
    const QSize fitted = ImageGenerator::fittedSize(source, box);
    return QSize(std::max(2, fitted.width() & ~1), std::max(2, fitted.height() & ~1));
}

void Transcoder::run(const ExportControl &control)
{
    Job(m_request, m_settings, control).run();
}

} // namespace lumvar::media
