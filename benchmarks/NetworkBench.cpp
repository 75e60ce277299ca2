// Measures the service client's streamed upload and the pipeline's streamed download against the
// stand-in service, side by side with curl on the same addresses, and prints one JSON line each.
//
//   lumvar-network-bench <path-to-lumvar-standin> [upload MiB = 50] [download MiB = 200]

#include "RunTask.h"
#include "async/Error.h"
#include "service/APIClient.h"
#include "service/GenerationManager.h"
#include "web/CookieSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <random>

using namespace lumvar;
using lumvar::bench::wait;

namespace {

// Hands the client the one session cookie every time cookies are asked for. Deleting does nothing,
// so the session lasts the whole run.
class FixedCookies final : public CookieSource
{
public:
    explicit FixedCookies(QNetworkCookie cookie)
        : m_cookie(std::move(cookie))
    {
    }
    QCoro::Task<QList<QNetworkCookie>> allCookies() override { co_return QList<QNetworkCookie>{m_cookie}; }
    QCoro::Task<void> deleteCookie(QNetworkCookie) override { co_return; }

private:
    QNetworkCookie m_cookie;
};

// Returns the number after a /proc/self/status field in kB, or -1 when no line begins with the
// field (rfind at 0 is a prefix test). For "VmRSS:\t  12345 kB", std::stol skips the blanks and
// stops at the space, giving 12345.
long kibFromStatus(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

// Resets the peak resident size so each measurement sees only its own growth.
void resetPeak()
{
    // Writing 5 to clear_refs is the Linux way to set VmHWM back to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Appends mib chunks of 1 MiB, each filled as 131072 64-bit words. The fixed seed makes the bytes
// the same on every run.
void writeRandomBytes(QFile &file, qint64 mib)
{
    std::mt19937_64 random(42);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 i = 0; i < mib; ++i) {
        auto *words = reinterpret_cast<quint64 *>(chunk.data());
        for (int w = 0; w < chunk.size() / 8; ++w)
            words[w] = random();
        file.write(chunk);
    }
}

void writeRandomFile(const QString &path, qint64 mib)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the test file");
    writeRandomBytes(file, mib);
}

// Grows a movie to about `mib` MiB with a "free" box of random bytes after its own boxes: players
// skip it, so the result is still the movie the download accepts.
void padMovie(const QString &path, qint64 mib)
{
    QFile file(path);
    if (!file.open(QIODevice::Append))
        throw std::runtime_error("cannot pad the movie");
    // The box size counts its own 16-byte header: 200 MiB gives 16 + 209715200 = 209715216 bytes,
    // written big-endian below.
    const quint64 boxSize = 16 + static_cast<quint64>(mib) * (1 << 20);
    QByteArray header;
    // A 32-bit size of 1 marks a box whose real size is the 64-bit field that follows the type.
    header.append("\0\0\0\1free", 8); // size 1: the 64-bit size follows
    for (int shift = 56; shift >= 0; shift -= 8)
        header.append(static_cast<char>((boxSize >> shift) & 0xff));
    file.write(header);
    writeRandomBytes(file, mib);
}

// Returns curl's wall time in milliseconds, including process start, and throws with curl's error
// text on a nonzero exit code. The wait gives up after 10 minutes.
double runCurl(const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    curl.waitForFinished(600000);
    if (curl.exitCode() != 0)
        throw std::runtime_error("curl failed: " + curl.readAllStandardError().toStdString());
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: lumvar-network-bench <lumvar-standin> [upload MiB] [download MiB]\n";
        return 2;
    }
    // Sizes are in MiB; an argument that is not a number reads as 0.
    const qint64 uploadMiB = argc > 2 ? std::atoll(argv[2]) : 50;
    const qint64 downloadMiB = argc > 3 ? std::atoll(argv[3]) : 200;
    QTemporaryDir work;
    // Points TMPDIR at the work folder, which QTemporaryDir removes when main returns.
    qputenv("TMPDIR", QFile::encodeName(work.path()));

    QProcess standin;
    standin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    standin.start(QString::fromLocal8Bit(argv[1]),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state-dir"), work.filePath(QStringLiteral("state")),
                   QStringLiteral("--job-polls"), QStringLiteral("1")});
    QString base;
    // Reads lines until one starts with "LISTENING "; mid(10) drops that ten-character prefix.
    // Each wait gives up after 10 s without new output.
    while (base.isEmpty() && standin.waitForReadyRead(10000)) {
        const QString line = QString::fromUtf8(standin.readLine()).trimmed();
        if (line.startsWith(QLatin1String("LISTENING ")))
            base = line.mid(10);
    }
    if (base.isEmpty()) {
        std::cerr << "the stand-in did not start\n";
        return 1;
    }
    const QUrl baseUrl(base);
    // A plain HTTP client for the routes the benchmark calls itself, separate from the client
    // being measured.
    httplib::Client control(baseUrl.host().toStdString(), baseUrl.port());
    const auto session = nlohmann::json::parse(
        control.Post("/_control/session", R"({"credits": 100000})", "application/json")->body);
    // The one session is used two ways: as a raw Cookie header for httplib, and as a
    // QNetworkCookie scoped to the host for APIClient.
    const std::string cookieHeader = session["name"].get<std::string>() + "=" + session["value"].get<std::string>();
    QNetworkCookie cookie(QByteArray::fromStdString(session["name"].get<std::string>()),
                          QByteArray::fromStdString(session["value"].get<std::string>()));
    cookie.setDomain(baseUrl.host());
    FixedCookies cookies(cookie);
    APIClient client(baseUrl, cookies);

    // Upload: the client's PUT and curl -T, each to a freshly signed address with the same headers,
    // alternating for a few rounds so a noisy machine hurts both alike; the best round counts.
    const QString clip = work.filePath(QStringLiteral("upload.mp4"));
    writeRandomFile(clip, uploadMiB);
    httplib::Headers withCookie{{"Cookie", cookieHeader}};
    // Each call signs a new upload address for uploadMiB << 20 bytes (50 gives 52428800). It
    // returns the data object holding upload_url and required_headers.
    auto signUpload = [&] {
        const nlohmann::json request{{"filename", "upload.mp4"}, {"content_type", "video/mp4"}, {"size_bytes", uploadMiB << 20}};
        return nlohmann::json::parse(
            control.Post("/api/storage/sign-upload", withCookie, request.dump(), "application/json")->body)["data"];
    };
    // Both start far above any real time, so the first round's figure replaces them in std::min.
    double oursMs = 1e12;
    double curlMs = 1e12;
    long uploadGrowthKiB = 0;
    for (int round = 0; round < 3; ++round) {
        const auto ours = signUpload();
        std::map<QString, QString> headers;
        for (const auto &[name, value] : ours["required_headers"].items())
            headers[QString::fromStdString(name)] = QString::fromStdString(value.get<std::string>());
        // The peak is reset right before our upload, so VmHWM minus the RSS read here is the
        // growth the upload caused. The largest growth of the three rounds is kept.
        resetPeak();
        const long rssBefore = kibFromStatus("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        wait(client.upload(clip, QUrl(QString::fromStdString(ours["upload_url"].get<std::string>())), headers, {}));
        oursMs = std::min(oursMs, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        uploadGrowthKiB = std::max(uploadGrowthKiB, kibFromStatus("VmHWM:") - rssBefore);

        const auto theirs = signUpload();
        QStringList curlUpload{QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                               QStringLiteral("-T"), clip};
        for (const auto &[name, value] : theirs["required_headers"].items())
            curlUpload << QStringLiteral("-H") << QString::fromStdString(name + ": " + value.get<std::string>());
        curlUpload << QString::fromStdString(theirs["upload_url"].get<std::string>());
        // curl gets the same signed headers as -H options, fails on HTTP errors with -f, and
        // throws the response away to /dev/null.
        curlMs = std::min(curlMs, runCurl(curlUpload));
    }
    const double mib = static_cast<double>(uploadMiB);
    // throughput_ratio is curl's time over ours, so a value above 1 means the client was faster:
    // 500 ms for curl and 400 ms for ours gives 1.25.
    std::cout << nlohmann::json{{"measure", "upload"},
                                {"mib", uploadMiB},
                                {"ours_ms", oursMs},
                                {"curl_ms", curlMs},
                                {"ours_mib_per_s", mib / (oursMs / 1000)},
                                {"curl_mib_per_s", mib / (curlMs / 1000)},
                                {"throughput_ratio", curlMs / oursMs},
                                {"peak_rss_growth_kib", uploadGrowthKiB}}
                     .dump()
              << std::endl;

    // Download: a finished job whose output the stand-in serves from a large file put in place.
    const nlohmann::json job{{"modelId", "bytedance/seedance-2.0"},
                             {"input", {{"prompt", "benchmark"}}},
                             {"output", {{"duration", 5}, {"resolution", "480p"}}}};
    const auto created =
        nlohmann::json::parse(control.Post("/api/ai/gen-video", withCookie, job.dump(), "application/json")->body)["data"];
    const std::string jobId = created["job_id"].get<std::string>();
    std::string outputUrl;
    // Asks for the status up to 10 times back to back, with no pause between tries, and stops at
    // the first succeeded status.
    for (int i = 0; i < 10 && outputUrl.empty(); ++i) {
        const auto status = nlohmann::json::parse(control.Get("/api/ai/gen-video/status/" + jobId, withCookie)->body)["data"];
        if (status.value("status", "") == "succeeded")
            outputUrl = status["output_url"].get<std::string>();
    }
    if (outputUrl.empty()) {
        std::cerr << "the job did not finish\n";
        return 1;
    }
    // The stand-in makes the movie on the first request for it; it is then padded in place.
    runCurl({QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
             QString::fromStdString(outputUrl)});
    // The path follows the --state-dir given at start: state/outputs/<jobId>.mp4 inside the work
    // folder.
    padMovie(work.filePath(QStringLiteral("state/outputs/%1.mp4").arg(QString::fromStdString(jobId))), downloadMiB);
    // The same peak reset as for the upload, so the measured growth belongs to the download alone.
    resetPeak();
    const long downloadBefore = kibFromStatus("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const QString local = wait(GenerationManager::download(QUrl(QString::fromStdString(outputUrl)), QString::fromStdString(jobId)));
    const double downloadMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const long downloadGrowthKiB = kibFromStatus("VmHWM:") - downloadBefore;
    // curl downloads after ours, into a file of its own, from the same padded movie.
    const double curlDownloadMs = runCurl({QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-o"),
                                           work.filePath(QStringLiteral("curl-download.mp4")), QString::fromStdString(outputUrl)});
    std::cout << nlohmann::json{{"measure", "download"},
                                {"mib", downloadMiB},
                                {"bytes", QFileInfo(local).size()},
                                {"ours_ms", downloadMs},
                                {"curl_ms", curlDownloadMs},
                                {"peak_rss_growth_kib", downloadGrowthKiB}}
                     .dump()
              << std::endl;
    standin.terminate();
    standin.waitForFinished(5000);
    return 0;
}
