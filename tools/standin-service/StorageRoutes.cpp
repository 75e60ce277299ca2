#include "StorageRoutes.h"

#include "HttpHelpers.h"
#include "ServiceState.h"
#include "VideoMaker.h"

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace standin {

namespace {

using httplib::Request;
using httplib::Response;

// A refused upload's body is still read (and thrown away), so the client gets the status
// instead of a connection reset half-way through sending.
void discard(const httplib::ContentReader &reader)
{
    reader([](const char *, std::size_t) { return true; });
}

/// Gives the upload's address back when the PUT ends, however it ends.
class ClaimRelease
{
public:
    ClaimRelease(ServiceState &state, std::string uploadId)
        : m_state(state)
        , m_uploadId(std::move(uploadId))
    {
    }
    ~ClaimRelease() { m_state.releaseUpload(m_uploadId); }
    ClaimRelease(const ClaimRelease &) = delete;
    ClaimRelease &operator=(const ClaimRelease &) = delete;

private:
    ServiceState &m_state;
    std::string m_uploadId;
};

} // namespace

StorageRoutes::StorageRoutes(StandinContext context)
    : m_context(context)
{
}

void StorageRoutes::install(httplib::Server &server)
{
    server.Put(R"(/upload/(u_[0-9a-f]+))",
               [this](const Request &request, Response &response, const httplib::ContentReader &reader) {
                   put(request, response, reader);
               });
    server.Get(R"(/outputs/(job_[0-9a-f]+)\.mp4)",
               [this](const Request &request, Response &response) { output(request, response); });
}

void StorageRoutes::put(const Request &request, Response &response, const httplib::ContentReader &reader) const
{
    const std::string uploadId = request.matches[1].str();
    const auto upload = m_context.state.upload(uploadId);
    int status = 403;
    std::string refusal;
    if (request.has_header("Cookie")) {
        refusal = "Storage requests must not carry cookies.";
    } else if (!upload) {
        status = 404;
        refusal = "No such upload.";
    } else if (request.get_header_value("Content-Type") != upload->contentType) {
        refusal = "Content-Type does not match the signed upload.";
    } else if (!request.has_header("x-upload-signature")) {
        refusal = "The x-upload-signature header is missing.";
    } else if (request.get_header_value("x-upload-signature") != upload->signature) {
        refusal = "The upload signature does not match.";
    } else {
        // Claimed before a byte is written: of two PUTs to one address, only one writes it.
        switch (m_context.state.claimUpload(uploadId)) {
        case UploadClaim::Claimed:
            break;
        case UploadClaim::Unknown:
            status = 404;
            refusal = "No such upload.";
            break;
        case UploadClaim::AlreadyStored:
            status = 409;
            refusal = "This upload has already been stored.";
            break;
        case UploadClaim::InProgress:
            status = 409;
            refusal = "Another upload to this address is in progress.";
            break;
        }
    }
    if (!refusal.empty()) {
        discard(reader);
        sendError(response, status, refusal);
        return;
    }
    const ClaimRelease claim(m_context.state, uploadId);

    // Streamed to disk piece by piece; a large clip never sits in memory. Only a complete file
    // ever takes the upload's own name.
    const auto target = m_context.state.uploadsDirectory() / upload->id;
    const auto partial = m_context.state.uploadsDirectory() / (upload->id + ".partial");
    std::int64_t received = 0;
    bool written = true;
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        written = static_cast<bool>(out);
        reader([&](const char *data, std::size_t length) {
            received += static_cast<std::int64_t>(length);
            if (written && received <= upload->sizeBytes)
                written = static_cast<bool>(out.write(data, static_cast<std::streamsize>(length)));
            return true;
        });
        written = written && static_cast<bool>(out.flush());
    }
    std::error_code ignored;
    if (!written) {
        std::filesystem::remove(partial, ignored);
        sendError(response, 500, "The upload could not be stored.");
        return;
    }
    if (received != upload->sizeBytes) {
        std::filesystem::remove(partial, ignored);
        sendError(response, 400,
                  "The upload holds " + std::to_string(received) + " bytes, not the signed " +
                      std::to_string(upload->sizeBytes) + ".");
        return;
    }
    std::error_code renameError;
    std::filesystem::rename(partial, target, renameError);
    if (renameError) {
        std::fprintf(stderr, "lumvar-standin: cannot store upload %s: %s\n", upload->id.c_str(),
                     renameError.message().c_str());
        std::filesystem::remove(partial, ignored);
        sendError(response, 500, "The upload could not be stored.");
        return;
    }
    try {
        m_context.state.markStored(upload->id);
    } catch (const StateNotSaved &e) {
        std::filesystem::remove(target, ignored);
        sendError(response, 500, e.what());
        return;
    }
    response.status = 200;
}

void StorageRoutes::output(const Request &request, Response &response) const
{
    if (request.has_header("Cookie")) {
        sendError(response, 403, "Storage requests must not carry cookies.");
        return;
    }
    const auto job = m_context.state.succeededJob(request.matches[1].str());
    if (!job) {
        sendError(response, 404, "No such output.");
        return;
    }
    std::optional<std::filesystem::path> reference;
    if (!job->generation.referenceVideos.empty())
        reference = m_context.state.storedUploadFile(job->accountId, job->generation.referenceVideos.front());
    std::filesystem::path file;
    try {
        file = m_context.videos.output(job->id, job->generation.duration, job->generation.resolution, reference);
    } catch (const std::exception &e) {
        sendError(response, 500, e.what());
        return;
    }
    auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
    const auto size = std::filesystem::file_size(file);
    response.set_content_provider(size, "video/mp4",
                                  [stream](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                                      char buffer[64 * 1024];
                                      stream->seekg(static_cast<std::streamoff>(offset));
                                      const auto wanted = std::min(length, sizeof buffer);
                                      stream->read(buffer, static_cast<std::streamsize>(wanted));
                                      const auto got = stream->gcount();
                                      if (got <= 0)
                                          return false;
                                      return sink.write(buffer, static_cast<std::size_t>(got));
                                  });
}

} // namespace standin
