#pragma once

// Jobs made and moved on the stand-in through the real service client, for tests that need a
// job list without running a whole generation.
#include "service/APIClient.h"
#include "service/APIResponse.h"
#include "service/VideoGenerationRequest.h"
#include "service/VideoJobStatus.h"
#include "support/AwaitTask.h"

namespace lumvar::test {

/// Creates a 5 s job with `prompt` (480p unless said); returns its id.
inline QString createStandinJob(APIClient &client, const QString &prompt,
                                const QString &resolution = QStringLiteral("480p"))
{
    VideoGenerationRequest request;
    request.modelId = QStringLiteral("bytedance/seedance-2.0");
    request.input.prompt = prompt;
    request.output.duration = 5;
    request.output.resolution = resolution;
    const QByteArray body = QByteArray::fromStdString(request.toJson().dump());
    auto created = awaitTask(client.request<APIResponse<CreatedVideoJob>>(QStringLiteral("/api/ai/gen-video"),
                                                                          QStringLiteral("POST"), body));
    return created.data.jobID;
}

/// One status query, which moves the job one step on the stand-in; returns the status it read.
inline QString stepStandinJob(APIClient &client, const QString &jobID)
{
    auto status = awaitTask(client.request<APIResponse<VideoJobStatus>>(
        QStringLiteral("/api/ai/gen-video/status/") + jobID, QStringLiteral("GET")));
    return status.data.status;
}

} // namespace lumvar::test
