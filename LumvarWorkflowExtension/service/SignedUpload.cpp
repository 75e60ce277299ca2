#include "service/SignedUpload.h"

#include "service/JsonReader.h"

namespace lumvar {

nlohmann::json SignUploadRequest::toJson() const
{
    return nlohmann::json{
        {"filename", toJsonString(filename)},
        {"content_type", toJsonString(contentType)},
        {"size_bytes", sizeBytes},
    };
}

SignedUpload SignedUpload::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return SignedUpload{
        .objectKey = reader.required<QString>("object_key"),
        .uploadURL = reader.required<QUrl>("upload_url"),
        .requiredHeaders = reader.required<std::map<QString, QString>>("required_headers"),
    };
}

} // namespace lumvar
