#pragma once

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>

namespace lumvar {

/// The body of an upload-signing request; every field is always written.
struct SignUploadRequest
{
    QString filename{};
    /// The file's media type.
    QString contentType{};
    std::int64_t sizeBytes = 0;

    [[nodiscard]] nlohmann::json toJson() const;
    bool operator==(const SignUploadRequest &) const = default;
};

/// Where and how to put one file. The address and headers are credentials: never log them.
struct SignedUpload
{
    /// The stored object's key, later named in the generation request.
    QString objectKey{};
    QUrl uploadURL{};
    /// Sent with the upload, and nothing else.
    std::map<QString, QString> requiredHeaders{};

    static SignedUpload fromJson(const nlohmann::json &json);
    bool operator==(const SignedUpload &) const = default;
};

} // namespace lumvar
