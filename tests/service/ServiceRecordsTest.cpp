#include "service/APIResponse.h"
#include "service/GenerationState.h"
#include "service/JsonReader.h"
#include "service/OutputResolution.h"
#include "service/SignedUpload.h"
#include "service/VideoGenerationRequest.h"
#include "service/VideoJobStatus.h"
#include "service/VideoJobSummary.h"
#include "service/VideoModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace lumvar {
namespace {

using nlohmann::json;

// Reads the member "v" of `{"v": <valueText>}` as T; none when decoding fails.
template<typename T>
std::optional<T> readMember(const std::string &valueText)
{
    const json object = json::parse(R"({"v": )" + valueText + "}");
    try {
        return JsonReader(object).required<T>("v");
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

TEST(JsonReaderTest, IntegersAreWholeNumbersWithinInt64)
{
    struct Row
    {
        const char *json;
        std::optional<std::int64_t> expected;
    };
    const Row rows[] = {
        {"5", 5},
        {"5.0", 5},
        {"-7", -7},
        {"-0.0", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},  // read as an unsigned integer
        {"18446744073709551615", std::nullopt},
        {"9.3e18", std::nullopt},               // whole, but past int64
        {"1e300", std::nullopt},
        {"5.5", std::nullopt},
        {"true", std::nullopt},
        {R"("5")", std::nullopt},
        {"[5]", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(readMember<std::int64_t>(row.json), row.expected);
    }
}

TEST(JsonReaderTest, OtherScalarsAcceptOnlyTheirJsonType)
{
    EXPECT_EQ(readMember<double>("5"), 5.0);
    EXPECT_EQ(readMember<double>("0.25"), 0.25);
    EXPECT_EQ(readMember<double>(R"("0.25")"), std::nullopt);
    EXPECT_EQ(readMember<double>("false"), std::nullopt);

    EXPECT_EQ(readMember<bool>("true"), true);
    EXPECT_EQ(readMember<bool>("1"), std::nullopt);
    EXPECT_EQ(readMember<bool>(R"("true")"), std::nullopt);

    EXPECT_EQ(readMember<QString>(R"("前进 · ok")"), QStringLiteral("前进 · ok"));
    EXPECT_EQ(readMember<QString>("5"), std::nullopt);

    EXPECT_EQ(readMember<QUrl>(R"("https://cdn.example.com/a.mp4?sig=1")"),
              QUrl(QStringLiteral("https://cdn.example.com/a.mp4?sig=1")));
    EXPECT_EQ(readMember<QUrl>(R"("")"), std::nullopt);
    EXPECT_EQ(readMember<QUrl>(R"("http://[::1")"), std::nullopt);
    EXPECT_EQ(readMember<QUrl>("5"), std::nullopt);

    using Headers = std::map<QString, QString>;
    EXPECT_EQ(readMember<Headers>(R"({"A": "1"})"), (Headers{{QStringLiteral("A"), QStringLiteral("1")}}));
    EXPECT_EQ(readMember<Headers>(R"({"A": 1})"), std::nullopt);
    EXPECT_EQ(readMember<Headers>(R"(["A"])"), std::nullopt);
}

TEST(JsonReaderTest, NullRequiredFailsNullOptionalIsNoneWrongTypedOptionalFails)
{
    const json object = json::parse(R"({"null": null, "text": "x", "number": 5})");
    const JsonReader reader(object);
    EXPECT_THROW((void)reader.required<QString>("null"), DecodingError);
    EXPECT_THROW((void)reader.required<QString>("absent"), DecodingError);
    EXPECT_EQ(reader.optional<QString>("null"), std::nullopt);
    EXPECT_EQ(reader.optional<QString>("absent"), std::nullopt);
    EXPECT_EQ(reader.optional<QString>("text"), QStringLiteral("x"));
    EXPECT_THROW((void)reader.optional<QString>("number"), DecodingError);
    const json array = json::array();
    EXPECT_THROW(JsonReader{array}, DecodingError);
}

TEST(JsonReaderTest, DetailNamesTheFailingMemberPath)
{
    const json object = json::parse(R"({"models": [{}, {"id": 5}]})");
    try {
        (void)JsonReader(object).required<std::vector<std::map<QString, QString>>>("models");
        FAIL() << "decoded a wrongly typed member";
    } catch (const DecodingError &error) {
        EXPECT_EQ(error.detail(), QStringLiteral("models: [1]: id: expected a string"));
    }
}

// Two models: the first with every optional member, the second with none.
const char *const catalogText = R"({
  "models": [
    {
      "id": "bytedance/seedance-2.0",
      "name": "Seedance 2.0",
      "notes": "Fast",
      "eta": {"480p": 45, "720p": 90},
      "capabilities": {
        "firstFrame": true,
        "lastFrame": false,
        "referenceImages": {"maxCount": 4, "exclusiveWithFrames": true},
        "referenceVideos": {"maxCount": 1, "maxTotalDuration": 15},
        "duration": {"min": 4, "max": 15, "step": 1},
        "resolutions": ["480p", "720p", "4k"],
        "generateAudio": true
      },
      "pricing": {"resolution": {"480p": 0.05, "720p": 0.1}, "audio": 1.5}
    },
    {
      "id": "wan-video/wan-2.7-r2v",
      "name": "Wan 2.7",
      "capabilities": {
        "firstFrame": false,
        "lastFrame": false,
        "duration": {"min": 5, "max": 10, "step": 5},
        "resolutions": [],
        "generateAudio": false
      },
      "pricing": {"resolution": {}, "audio": 1}
    }
  ]
})";

TEST(ServiceRecordsTest, CatalogDecodesEveryField)
{
    const auto catalog = decodeJson<VideoModelCatalog>(json::parse(catalogText));
    ASSERT_EQ(catalog.models.size(), 2u);

    VideoModel first;
    first.id = QStringLiteral("bytedance/seedance-2.0");
    first.name = QStringLiteral("Seedance 2.0");
    first.notes = QStringLiteral("Fast");
    first.eta = std::map<QString, std::int64_t>{{QStringLiteral("480p"), 45}, {QStringLiteral("720p"), 90}};
    first.capabilities.firstFrame = true;
    first.capabilities.referenceImages = ReferenceImages{.maxCount = 4, .exclusiveWithFrames = true};
    first.capabilities.referenceVideos = ReferenceVideos{.maxCount = 1, .maxTotalDuration = 15};
    first.capabilities.duration = DurationRange{.min = 4, .max = 15, .step = 1};
    first.capabilities.resolutions = {QStringLiteral("480p"), QStringLiteral("720p"), QStringLiteral("4k")};
    first.capabilities.generateAudio = true;
    first.pricing.resolution = {{QStringLiteral("480p"), 0.05}, {QStringLiteral("720p"), 0.1}};
    first.pricing.audio = 1.5;
    EXPECT_EQ(catalog.models[0], first);

    const VideoModel &second = catalog.models[1];
    EXPECT_EQ(second.notes, std::nullopt);
    EXPECT_EQ(second.eta, std::nullopt);
    EXPECT_EQ(second.capabilities.referenceImages, std::nullopt);
    EXPECT_EQ(second.capabilities.referenceVideos, std::nullopt);
    EXPECT_TRUE(second.pricing.resolution.empty());
    EXPECT_EQ(second.pricing.audio, 1.0);

    VideoModel renamed = first;
    renamed.pricing.resolution[QStringLiteral("480p")] = 0.06;
    EXPECT_NE(renamed, first);
}

TEST(ServiceRecordsTest, CatalogDecodingFailsAsAWhole)
{
    struct Row
    {
        const char *name;
        const char *patch; // a JSON Patch applied to the catalog above
        bool decodes;
    };
    const Row rows[] = {
        {"optional members null", R"([{"op":"replace","path":"/models/0/notes","value":null},
                                      {"op":"replace","path":"/models/0/eta","value":null},
                                      {"op":"replace","path":"/models/0/capabilities/referenceImages","value":null},
                                      {"op":"add","path":"/models/0/capabilities/referenceVideos/maxTotalDuration","value":null}])",
         true},
        {"unknown members ignored", R"([{"op":"add","path":"/models/0/tier","value":{"x":[1]}}])", true},
        {"whole number written as a double", R"([{"op":"replace","path":"/models/0/capabilities/duration/min","value":4.0}])", true},
        {"integer price", R"([{"op":"replace","path":"/models/0/pricing/resolution/480p","value":1}])", true},
        {"no capabilities", R"([{"op":"remove","path":"/models/1/capabilities"}])", false},
        {"null capabilities", R"([{"op":"replace","path":"/models/1/capabilities","value":null}])", false},
        {"no generateAudio", R"([{"op":"remove","path":"/models/1/capabilities/generateAudio"}])", false},
        {"flag as a number", R"([{"op":"replace","path":"/models/0/capabilities/firstFrame","value":1}])", false},
        {"notes not a string", R"([{"op":"replace","path":"/models/0/notes","value":5}])", false},
        {"fractional duration", R"([{"op":"replace","path":"/models/0/capabilities/duration/min","value":4.5}])", false},
        {"fractional eta", R"([{"op":"replace","path":"/models/0/eta/480p","value":45.5}])", false},
        {"resolution not a string", R"([{"op":"add","path":"/models/0/capabilities/resolutions/-","value":720}])", false},
        {"price as text", R"([{"op":"replace","path":"/models/0/pricing/resolution/480p","value":"0.05"}])", false},
        {"no pricing", R"([{"op":"remove","path":"/models/1/pricing"}])", false},
        {"reference limit without maxCount", R"([{"op":"remove","path":"/models/0/capabilities/referenceVideos/maxCount"}])", false},
        {"exclusiveWithFrames as text", R"([{"op":"replace","path":"/models/0/capabilities/referenceImages/exclusiveWithFrames","value":"yes"}])", false},
        {"models not a list", R"([{"op":"replace","path":"/models","value":{}}])", false},
    };
    const json catalog = json::parse(catalogText);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const json patched = catalog.patch(json::parse(row.patch));
        if (row.decodes)
            EXPECT_NO_THROW((void)decodeJson<VideoModelCatalog>(patched));
        else
            EXPECT_THROW((void)decodeJson<VideoModelCatalog>(patched), DecodingError);
    }
}

const char *const jobListText = R"({
  "jobs": [
    {
      "job_id": "job-1", "status": "succeeded", "prompt": "a shot", "model_id": "m", "model_name": "M",
      "resolution": "720p", "duration": 5, "output_url": "https://cdn.example.com/job-1.mp4",
      "error": null, "created_at": "sometime last week ✓", "extra": [1, 2]
    },
    {
      "job_id": "job-2", "status": "queued-somewhere", "prompt": "", "model_id": "m", "model_name": "M",
      "created_at": ""
    }
  ]
})";

TEST(ServiceRecordsTest, JobListDecodesAndKeepsTextVerbatim)
{
    const auto list = decodeJson<VideoJobList>(json::parse(jobListText));
    ASSERT_EQ(list.jobs.size(), 2u);
    const VideoJobSummary expected{
        .jobID = QStringLiteral("job-1"),
        .status = QStringLiteral("succeeded"),
        .prompt = QStringLiteral("a shot"),
        .modelID = QStringLiteral("m"),
        .modelName = QStringLiteral("M"),
        .resolution = QStringLiteral("720p"),
        .duration = 5,
        .outputURL = QUrl(QStringLiteral("https://cdn.example.com/job-1.mp4")),
        .error = std::nullopt,
        .createdAt = QStringLiteral("sometime last week ✓"),
    };
    EXPECT_EQ(list.jobs[0], expected);
    EXPECT_EQ(list.jobs[1].status, QStringLiteral("queued-somewhere"));
    EXPECT_EQ(list.jobs[1].outputURL, std::nullopt);
    EXPECT_EQ(list.jobs[1].duration, std::nullopt);
    EXPECT_EQ(list.jobs[1].createdAt, QString());

    VideoJobSummary other = expected;
    other.error = QStringLiteral("boom");
    EXPECT_NE(other, expected);
}

TEST(ServiceRecordsTest, JobListDecodingFailsAsAWhole)
{
    struct Row
    {
        const char *name;
        const char *patch;
        bool decodes;
    };
    const Row rows[] = {
        {"null output_url", R"([{"op":"add","path":"/jobs/1/output_url","value":null}])", true},
        {"duration as a whole double", R"([{"op":"replace","path":"/jobs/0/duration","value":5.0}])", true},
        {"no model_name", R"([{"op":"remove","path":"/jobs/1/model_name"}])", false},
        {"null created_at", R"([{"op":"replace","path":"/jobs/1/created_at","value":null}])", false},
        {"empty output_url", R"([{"op":"replace","path":"/jobs/0/output_url","value":""}])", false},
        {"unparseable output_url", R"([{"op":"replace","path":"/jobs/0/output_url","value":"http://[::1"}])", false},
        {"error not a string", R"([{"op":"replace","path":"/jobs/0/error","value":{"message":"x"}}])", false},
        {"fractional duration", R"([{"op":"replace","path":"/jobs/0/duration","value":5.5}])", false},
        {"no jobs", R"([{"op":"remove","path":"/jobs"}])", false},
    };
    const json list = json::parse(jobListText);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const json patched = list.patch(json::parse(row.patch));
        if (row.decodes)
            EXPECT_NO_THROW((void)decodeJson<VideoJobList>(patched));
        else
            EXPECT_THROW((void)decodeJson<VideoJobList>(patched), DecodingError);
    }
}

TEST(ServiceRecordsTest, StatusCreationAndUploadAnswersInTheirEnvelope)
{
    const auto status = decodeJson<APIResponse<VideoJobStatus>>(parseJson(
        R"({"data": {"status": "processing", "progress": 0.4, "output_url": null, "error": null}, "meta": 1})"));
    EXPECT_EQ(status.data, (VideoJobStatus{.status = QStringLiteral("processing")}));

    const auto failed = decodeJson<APIResponse<VideoJobStatus>>(
        parseJson(R"({"data": {"status": "failed", "error": "NSFW"}})"));
    EXPECT_EQ(failed.data.error, QStringLiteral("NSFW"));
    EXPECT_THROW((void)decodeJson<APIResponse<VideoJobStatus>>(parseJson(R"({"data": {"error": "x"}})")),
                 DecodingError);

    const auto created = decodeJson<APIResponse<CreatedVideoJob>>(parseJson(R"({"data": {"job_id": "j", "cost": 16}})"));
    EXPECT_EQ(created.data, (CreatedVideoJob{.jobID = QStringLiteral("j"), .cost = 16}));
    EXPECT_THROW((void)decodeJson<APIResponse<CreatedVideoJob>>(parseJson(R"({"data": {"job_id": "j", "cost": "16"}})")),
                 DecodingError);

    const auto signedUpload = decodeJson<APIResponse<SignedUpload>>(parseJson(R"({"data": {
        "object_key": "uploads/a b.mp4", "upload_url": "https://store.example.com/put?X-Sig=abc",
        "required_headers": {"Content-Type": "video/mp4", "x-amz-acl": "private"}}})"));
    EXPECT_EQ(signedUpload.data.objectKey, QStringLiteral("uploads/a b.mp4"));
    EXPECT_EQ(signedUpload.data.uploadURL, QUrl(QStringLiteral("https://store.example.com/put?X-Sig=abc")));
    EXPECT_EQ(signedUpload.data.requiredHeaders,
              (std::map<QString, QString>{{QStringLiteral("Content-Type"), QStringLiteral("video/mp4")},
                                          {QStringLiteral("x-amz-acl"), QStringLiteral("private")}}));
    EXPECT_THROW((void)decodeJson<APIResponse<SignedUpload>>(parseJson(
                     R"({"data": {"object_key": "k", "upload_url": "https://s/p", "required_headers": null}})")),
                 DecodingError);
}

TEST(ServiceRecordsTest, GenerationRequestLeavesAbsentMembersOut)
{
    const VideoGenerationRequest minimal{
        .modelId = QStringLiteral("wan-video/wan-2.7-t2v"),
        .input = {.prompt = QStringLiteral("“Dawn” over 山 \\ \"quoted\"\n")},
        .output = {.duration = 5, .resolution = QStringLiteral("720p")},
    };
    EXPECT_EQ(minimal.toJson(), json::parse(R"({
        "modelId": "wan-video/wan-2.7-t2v",
        "input": {"prompt": "“Dawn” over 山 \\ \"quoted\"\n"},
        "output": {"duration": 5, "resolution": "720p"}})"));
    // What the client sends must read back as the same JSON.
    EXPECT_EQ(json::parse(minimal.toJson().dump()), minimal.toJson());

    // A pasted prompt can hold a lone surrogate; writing the body must still not fail.
    VideoGenerationRequest broken = minimal;
    broken.input.prompt = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    EXPECT_NO_THROW((void)broken.toJson().dump());

    const VideoGenerationRequest full{
        .modelId = QStringLiteral("bytedance/seedance-2.0"),
        .input = {.prompt = QString(),
                  .firstFrame = QStringLiteral("f.png"),
                  .lastFrame = QStringLiteral("l.png"),
                  .referenceImages = std::vector<QString>{},
                  .referenceVideos = std::vector<QString>{QStringLiteral("uploads/clip.mp4")}},
        .output = {.duration = 0, .resolution = QStringLiteral("1080p"), .generateAudio = false},
    };
    EXPECT_EQ(full.toJson(), json::parse(R"({
        "modelId": "bytedance/seedance-2.0",
        "input": {"prompt": "", "firstFrame": "f.png", "lastFrame": "l.png",
                  "referenceImages": [], "referenceVideos": ["uploads/clip.mp4"]},
        "output": {"duration": 0, "resolution": "1080p", "generateAudio": false}})"));
}

TEST(ServiceRecordsTest, SignUploadRequestUsesSnakeCaseKeys)
{
    const SignUploadRequest request{.filename = QStringLiteral("clip.mov"),
                                    .contentType = QStringLiteral("video/quicktime"),
                                    .sizeBytes = 52428800};
    EXPECT_EQ(request.toJson(),
              json::parse(R"({"filename": "clip.mov", "content_type": "video/quicktime", "size_bytes": 52428800})"));
    EXPECT_TRUE(request.toJson()["size_bytes"].is_number_integer());
}

TEST(OutputResolutionTest, TextRoundTripsOnlyForExactRawValues)
{
    struct Row
    {
        QString text;
        std::optional<OutputResolution> expected;
    };
    const Row rows[] = {
        {QStringLiteral("480p"), OutputResolution::p480},
        {QStringLiteral("720p"), OutputResolution::p720},
        {QStringLiteral("1080p"), OutputResolution::p1080},
        {QStringLiteral("720P"), std::nullopt},
        {QStringLiteral(" 720p"), std::nullopt},
        {QStringLiteral("720p "), std::nullopt},
        {QStringLiteral("720"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(outputResolutionFromText(row.text), row.expected);
    }

    const auto all = allOutputResolutions();
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(rank(all[i]), int(i));
        EXPECT_EQ(outputResolutionFromText(rawValue(all[i])), all[i]);
    }
    EXPECT_EQ(rawValue(all.front()), QStringLiteral("480p"));
}

TEST(GenerationStateTest, EqualityFollowsCaseAndPayload)
{
    const double nan = std::nan("");
    struct Row
    {
        const char *name;
        GenerationState a;
        GenerationState b;
        bool equal;
    };
    const Row rows[] = {
        {"default is idle", GenerationState(), GenerationState::idle(), true},
        {"same progress", GenerationState::generating(0.5), GenerationState::generating(0.5), true},
        {"other progress", GenerationState::generating(0.5), GenerationState::generating(0.51), false},
        {"accumulated progress is not the rounded figure", GenerationState::generating(0.42 + 0.03),
         GenerationState::generating(0.45), false},
        {"not-a-number progress", GenerationState::generating(nan), GenerationState::generating(nan), false},
        {"same message", GenerationState::failed(QStringLiteral("x")), GenerationState::failed(QStringLiteral("x")), true},
        {"other message", GenerationState::failed(QStringLiteral("x")), GenerationState::failed(QStringLiteral("y")), false},
        {"result and inserted", GenerationState::result(), GenerationState::inserted(), false},
        {"idle and generating zero", GenerationState::idle(), GenerationState::generating(0), false},
        {"idle and empty failure", GenerationState::idle(), GenerationState::failed(QString()), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a == row.b, row.equal);
        EXPECT_EQ(row.b == row.a, row.equal);
    }
    EXPECT_EQ(GenerationState::generating(0.3).progress(), 0.3);
    EXPECT_EQ(GenerationState::result().progress(), std::nullopt);
    EXPECT_EQ(GenerationState::failed(QStringLiteral("m")).failureMessage(), QStringLiteral("m"));
}

} // namespace
} // namespace lumvar
