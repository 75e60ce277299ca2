#include "media/StreamCopier.h"

#include "media/FFmpegHandles.h"
#include "media/MediaError.h"
#include "media/MovieInput.h"

#include <QFile>

#include <algorithm>
#include <deque>
#include <optional>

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
        // A type is offered only when its container takes every track the copy carries: a copy
        // that had to leave the sound out would be a silent clip, not a shorter one.
        std::vector<AVCodecID> codecs{input->streams[*video]->codecpar->codec_id};
        if (const auto sound = firstDecodableAudioStream(input.get()))
            codecs.push_back(input->streams[*sound]->codecpar->codec_id);
        for (const auto type : {MovieFileType::Mpeg4, MovieFileType::QuickTime}) {
            const AVOutputFormat *format = av_guess_format(muxerName(type), nullptr, nullptr);
            if (std::all_of(codecs.begin(), codecs.end(), [format](AVCodecID codec) { return containerTakes(format, codec); }))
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
    std::vector<int> copied{*videoIndex};
    if (const auto sound = firstDecodableAudioStream(input.get()))
        copied.push_back(*sound);
    for (const int i : copied) {
        AVStream *in = input->streams[i];
        if (!containerTakes(output->oformat, in->codecpar->codec_id)) {
            throw MediaError(i == *videoIndex ? QStringLiteral("The container does not take this video codec.")
                                              : QStringLiteral("The container does not take this sound codec."));
        }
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
        if (i == *videoIndex) {
            // The pixel shape often lives only in the container ('pasp'), not in the codec's
            // parameters: without it anamorphic footage (HDV, DV widescreen) shows squeezed.
            // The muxer refuses a stream and parameters that disagree, so both get it.
            if (const AVRational shape = sampleAspectRatio(input.get(), in); shape.num > 0)
                out->sample_aspect_ratio = out->codecpar->sample_aspect_ratio = shape;
        }
        streamMap[i] = out->index;
    }

    checkAv(avio_open(&output->pb, QByteArray(QByteArrayLiteral("file:") + outputName).constData(), AVIO_FLAG_WRITE),
            "Could not create the output file");
    Dictionary muxerOptions;
    // The keyframe the copy starts at is shown at 0: negative composition offsets let pictures
    // that are decoded before it is shown keep their order without shifting the track, so the
    // picture track's edit list is the identity and hides nothing (the measured length is the
    // real one). Edit lists stay on for the sound alone: a sound track that starts after the
    // first picture, or a first sound packet that begins before it, is placed exactly instead of
    // being moved to 0 or stretched.
    muxerOptions.set("use_editlist", "1");
    muxerOptions.set("movflags", m_request.optimizeForNetworkUse && m_request.fileType == MovieFileType::Mpeg4
                                     ? "+negative_cts_offsets+faststart"
                                     : "+negative_cts_offsets");
    checkAv(avformat_write_header(output.get(), &muxerOptions.entries), "Could not write the output's header");

    // All tracks share one clock: the movie's presentation time. Each track's own start time is
    // part of that clock (sound that starts late in the source starts late in the copy).
    const AVStream *video = input->streams[*videoIndex];
    const std::int64_t cutPoint = toStreamTime(m_request.timeRange.startSeconds, video->time_base);
    const std::int64_t endTime = toStreamTime(m_request.timeRange.endSeconds(), video->time_base);
    seekToKeyframeAtOrBefore(input.get(), *videoIndex, cutPoint);

    std::optional<std::int64_t> origin; // presentation time of the keyframe the copy starts at
    std::deque<Packet> waiting;          // other tracks' packets read before that keyframe
    std::vector<Packet> preroll(input->nb_streams); // each sound track's last packet before the keyframe
    std::vector<Packet> pastEnd;                    // pictures after the range, decoded before one in it
    bool picturesComplete = false;                  // no later picture can be needed
    std::vector<bool> soundPastEnd(input->nb_streams, false); // a sound packet at or after the end was read
    double progress = 0;

    auto everySoundPastEnd = [&] {
        // The picture track is copied first; every track after it is sound.
        return std::all_of(copied.begin() + 1, copied.end(), [&](int i) { return soundPastEnd[i]; });
    };

    auto writePacket = [&](Packet packet) {
        const AVStream *in = input->streams[packet->stream_index];
        const std::int64_t shift = av_rescale_q_rnd(*origin, video->time_base, in->time_base,
                                                    static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= shift;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= shift;
        AVStream *out = output->streams[streamMap[packet->stream_index]];
        av_packet_rescale_ts(packet.get(), in->time_base, out->time_base);
        packet->stream_index = out->index;
        packet->pos = -1;
        // The muxer takes the packet's data; the packet is blank afterwards.
        checkAv(av_interleaved_write_frame(output.get(), packet.get()), "Could not write the output");
    };

    // Sound packets keep their distance from the keyframe. One packet that ends at or before it
    // is kept as well: sound codecs need the previous packet to decode the first one fully, and
    // the edit list leaves it unheard.
    auto offerSound = [&](Packet packet) {
        const AVStream *in = input->streams[packet->stream_index];
        const std::int64_t pts = presentationTime(packet.get());
        if (pts == AV_NOPTS_VALUE) {
            writePacket(std::move(packet));
            return;
        }
        const std::int64_t begin = av_rescale_q(pts, in->time_base, video->time_base);
        const std::int64_t end = av_rescale_q(pts + std::max<std::int64_t>(0, packet->duration), in->time_base, video->time_base);
        if (begin >= endTime) {
            soundPastEnd[packet->stream_index] = true;
            return;
        }
        Packet &held = preroll[packet->stream_index];
        if (end <= *origin) {
            held = std::move(packet);
            return;
        }
        if (held)
            writePacket(std::move(held));
        writePacket(std::move(packet));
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
        if (packet->stream_index != *videoIndex) {
            if (origin)
                offerSound(std::move(packet));
            else
                waiting.push_back(std::move(packet));
            if (picturesComplete && everySoundPastEnd())
                break;
            continue;
        }
        const std::int64_t pts = presentationTime(packet.get());
        if (!origin) {
            if (!(packet->flags & AV_PKT_FLAG_KEY) || pts == AV_NOPTS_VALUE)
                continue;
            origin = pts;
            for (; !waiting.empty(); waiting.pop_front())
                offerSound(std::move(waiting.front()));
        } else if (pts != AV_NOPTS_VALUE && pts < *origin) {
            continue; // leading pictures of an open picture group cannot be decoded here
        }
        if (picturesComplete || (pts != AV_NOPTS_VALUE && pts >= endTime)) {
            // Pictures arrive in decoding order; stop once even that order is well past the end.
            if (packet->dts != AV_NOPTS_VALUE && toSeconds(packet->dts - endTime, video->time_base) >= 1.0)
                break;
            // No picture inside the range can follow this many in decoding order: the copy's
            // pictures are complete without them. Its sound may not be: cameras store sound
            // about half a second after the pictures it plays with, and at high frame rates
            // the bound comes sooner than that, so the file is read on for sound alone.
            if (picturesComplete || pastEnd.size() == kMostPicturesHeldPastEnd) {
                if (everySoundPastEnd())
                    break;
                picturesComplete = true;
                pastEnd.clear();
                continue;
            }
            pastEnd.push_back(std::move(packet));
            continue;
        }
        // With B-frames a picture inside the range can be predicted from one shown after the end
        // but decoded before it: what came before it in decoding order is kept, so every kept
        // picture decodes as in the source. Pictures past the end that nothing kept follows in
        // decoding order are left out.
        for (Packet &held : pastEnd)
            writePacket(std::move(held));
        pastEnd.clear();
        if (pts != AV_NOPTS_VALUE) {
            // Decoding order is not showing order with B-frames: report the furthest picture yet.
            const double span = std::max(1e-6, toSeconds(endTime - *origin, video->time_base));
            progress = std::max(progress, toSeconds(pts - *origin, video->time_base) / span);
            control.reportProgress(progress);
        }
        writePacket(std::move(packet));
    }
    if (!origin)
        throw MediaError(QStringLiteral("The range holds no keyframe to start from."));
    checkAv(av_write_trailer(output.get()), "Could not finish the output");
    checkAv(avio_closep(&output->pb), "Could not close the output file");
}

} // namespace lumvar::media
