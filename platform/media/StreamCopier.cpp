#include "media/StreamCopier.h"

#include "media/FFmpegHandles.h"
#include "media/MediaError.h"
#include "media/MovieInput.h"

#include <QFile>

#include <deque>
#include <limits>

namespace lumvar::media {

namespace {

const char *muxerName(MovieFileType type)
{
    return type == MovieFileType::QuickTime ? "mov" : "mp4";
}

bool containerTakes(const AVOutputFormat *format, AVCodecID codec)
{
    return format && avformat_query_codec(format, codec, FF_COMPLIANCE_NORMAL) == 1;
}

std::int64_t presentationTime(const AVPacket *packet)
{
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

} // namespace

StreamCopier::StreamCopier(ExportRequest request)
    : m_request(std::move(request))
{
}

std::vector<MovieFileType> StreamCopier::supportedFileTypes(const QString &sourcePath)
{
    std::vector<MovieFileType> types;
    try {
        const InputFormatContext input = openMovieInput(sourcePath);
        const auto video = firstVideoStream(input.get());
        if (!video)
            return types;
        const AVCodecID codec = input->streams[*video]->codecpar->codec_id;
        for (const auto type : {MovieFileType::Mpeg4, MovieFileType::QuickTime}) {
            if (containerTakes(av_guess_format(muxerName(type), nullptr, nullptr), codec))
                types.push_back(type);
        }
    } catch (const MediaError &) {
        types.clear();
    }
    return types;
}

void StreamCopier::run(const ExportControl &control)
{
    control.throwIfCancelled();
    const InputFormatContext input = openMovieInput(m_request.sourcePath);
    const auto videoIndex = firstVideoStream(input.get());
    if (!videoIndex)
        throw MediaError(QStringLiteral("The movie has no video track."));

    AVFormatContext *rawOutput = nullptr;
    const QByteArray outputName = QFile::encodeName(m_request.outputPath);
    checkAv(avformat_alloc_output_context2(&rawOutput, nullptr, muxerName(m_request.fileType), outputName.constData()),
            "Could not set up the output");
    const OutputFormatContext output(rawOutput);

    // Input stream index -> output stream index, -1 for tracks left out.
    std::vector<int> streamMap(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *in = input->streams[i];
        const bool isVideo = static_cast<int>(i) == *videoIndex;
        const bool isAudio = in->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        if (!isVideo && !(isAudio && containerTakes(output->oformat, in->codecpar->codec_id)))
            continue;
        if (isVideo && !containerTakes(output->oformat, in->codecpar->codec_id))
            throw MediaError(QStringLiteral("The container does not take this video codec."));
        AVStream *out = avformat_new_stream(output.get(), nullptr);
        if (!out)
            throw MediaError(QStringLiteral("Out of memory for an output track."));
        checkAv(avcodec_parameters_copy(out->codecpar, in->codecpar), "Could not copy the track's parameters");
        // Keep the source's tag (e.g. hvc1) when the container knows it for this codec.
        if (av_codec_get_id(output->oformat->codec_tag, in->codecpar->codec_tag) != in->codecpar->codec_id)
            out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        out->disposition = in->disposition;
        checkAv(av_dict_copy(&out->metadata, in->metadata, 0), "Could not copy the track's metadata");
        if (const auto matrix = displayMatrix(in))
            setDisplayMatrix(out, *matrix);
        streamMap[i] = out->index;
    }

    checkAv(avio_open(&output->pb, QByteArray(QByteArrayLiteral("file:") + outputName).constData(), AVIO_FLAG_WRITE),
            "Could not create the output file");
    Dictionary muxerOptions;
    // No edit list: the output starts at the keyframe and says so, so its length is the truth.
    muxerOptions.set("use_editlist", "0");
    if (m_request.optimizeForNetworkUse && m_request.fileType == MovieFileType::Mpeg4)
        muxerOptions.set("movflags", "+faststart");
    output->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_ZERO;
    checkAv(avformat_write_header(output.get(), &muxerOptions.entries), "Could not write the output's header");

    const AVStream *video = input->streams[*videoIndex];
    const std::int64_t videoStart = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
    const std::int64_t startTime = videoStart + toStreamTime(m_request.timeRange.startSeconds, video->time_base);
    if (m_request.timeRange.startSeconds > 0)
        checkAv(av_seek_frame(input.get(), *videoIndex, startTime, AVSEEK_FLAG_BACKWARD), "Could not seek in the movie");

    const double endSeconds = m_request.timeRange.endSeconds();
    const double span = std::max(1e-6, m_request.timeRange.durationSeconds);
    std::optional<double> originSeconds; // presentation time of the keyframe the copy starts at
    std::deque<Packet> waiting;          // other tracks' packets read before that keyframe

    auto write = [&](Packet packet) {
        const AVStream *in = input->streams[packet->stream_index];
        const std::int64_t pts = presentationTime(packet.get());
        if (pts != AV_NOPTS_VALUE) {
            const double seconds = toSeconds(pts - (in->start_time != AV_NOPTS_VALUE ? in->start_time : 0), in->time_base);
            const double duration = toSeconds(packet->duration, in->time_base);
            // Before the start (sound of the previous picture group) or after the end: left out.
            if (seconds + duration <= *originSeconds || seconds >= endSeconds)
                return;
        }
        const std::int64_t origin = toStreamTime(*originSeconds, in->time_base)
                                    + (in->start_time != AV_NOPTS_VALUE ? in->start_time : 0);
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= origin;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= origin;
        AVStream *out = output->streams[streamMap[packet->stream_index]];
        av_packet_rescale_ts(packet.get(), in->time_base, out->time_base);
        packet->stream_index = out->index;
        packet->pos = -1;
        // The muxer takes the packet's data; the packet is blank afterwards.
        checkAv(av_interleaved_write_frame(output.get(), packet.get()), "Could not write the output");
    };

    while (true) {
        control.throwIfCancelled();
        Packet packet = makePacket();
        const int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF)
            break;
        checkAv(read, "Could not read the movie");
        if (packet->stream_index < 0 || streamMap[packet->stream_index] < 0)
            continue;
        const std::int64_t pts = presentationTime(packet.get());
        if (packet->stream_index == *videoIndex) {
            const double seconds = pts == AV_NOPTS_VALUE ? 0.0 : toSeconds(pts - videoStart, video->time_base);
            if (!originSeconds) {
                if (!(packet->flags & AV_PKT_FLAG_KEY))
                    continue;
                originSeconds = seconds;
                while (!waiting.empty()) {
                    write(std::move(waiting.front()));
                    waiting.pop_front();
                }
            } else if (seconds < *originSeconds) {
                continue; // leading pictures of an open picture group cannot be decoded here
            }
            if (seconds >= endSeconds) {
                // Pictures arrive in decoding order; stop once even that order is past the end.
                if (packet->dts != AV_NOPTS_VALUE && toSeconds(packet->dts - videoStart, video->time_base) >= endSeconds + 1.0)
                    break;
                continue;
            }
            control.reportProgress((seconds - *originSeconds) / std::max(span, endSeconds - *originSeconds));
            write(std::move(packet));
        } else if (!originSeconds) {
            waiting.push_back(std::move(packet));
        } else {
            write(std::move(packet));
        }
    }
    if (!originSeconds)
        throw MediaError(QStringLiteral("The range holds no keyframe to start from."));
    checkAv(av_write_trailer(output.get()), "Could not finish the output");
    checkAv(avio_closep(&output->pb), "Could not close the output file");
}

} // namespace lumvar::media
