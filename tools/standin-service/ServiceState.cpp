#include "ServiceState.h"

#include "RandomToken.h"
#include "StandinOptions.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <type_traits>

namespace standin {

namespace {

using nlohmann::json;

std::string utcNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char withMillis[48];
    std::snprintf(withMillis, sizeof withMillis, "%s.%03dZ", text, static_cast<int>(millis));
    return withMillis;
}

/// A file name reduced to harmless characters, for the object key and the stored file.
std::string safeName(const std::string &filename)
{
    std::string name;
    for (const char c : filename.substr(0, 120)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        name += plain ? c : '_';
    }
    if (name.empty() || name.front() == '.')
        name.insert(name.begin(), '_');
    return name;
}

// Longer names are cut: the session answer and the state file stay small.
constexpr std::size_t maximumNameBytes = 120;

/// At most `maxBytes` of UTF-8 `text`, ending on a character boundary.
std::string cutAtCharacter(const std::string &text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U)
        --end;
    return text.substr(0, end);
}

json serialise(const std::vector<Account> &accounts, const std::vector<std::pair<std::string, std::string>> &sessions,
               const std::vector<SignedUploadRecord> &uploads, const std::vector<JobRecord> &jobs)
{
    json state = json::object();
    for (const Account &a : accounts) {
        json entry = {{"id", a.id}, {"email", a.email}, {"name", a.name}, {"credits", a.credits}};
        if (a.planId)
            entry["planId"] = *a.planId;
        if (a.subscriptionStatus)
            entry["subscriptionStatus"] = *a.subscriptionStatus;
        state["accounts"].push_back(entry);
    }
    for (const auto &[token, accountId] : sessions)
        state["sessions"].push_back({{"token", token}, {"accountId", accountId}});
    for (const SignedUploadRecord &u : uploads)
        state["uploads"].push_back({{"id", u.id},
                                    {"objectKey", u.objectKey},
                                    {"accountId", u.accountId},
                                    {"filename", u.filename},
                                    {"contentType", u.contentType},
                                    {"signature", u.signature},
                                    {"sizeBytes", u.sizeBytes},
                                    {"stored", u.stored}});
    for (const JobRecord &j : jobs)
        state["jobs"].push_back({{"id", j.id},
                                 {"accountId", j.accountId},
                                 {"modelId", j.generation.modelId},
                                 {"modelName", j.generation.modelName},
                                 {"prompt", j.generation.prompt},
                                 {"duration", j.generation.duration},
                                 {"resolution", j.generation.resolution},
                                 {"referenceVideos", j.generation.referenceVideos},
                                 {"cost", j.generation.cost},
                                 {"createdAt", j.createdAt},
                                 {"outcome", j.outcome},
                                 {"failureMessage", j.failureMessage},
                                 {"finalStatus", j.finalStatus}});
    return state;
}

} // namespace

ServiceState::ServiceState(const StandinOptions &options, std::filesystem::path dataDirectory, bool persistent)
    : m_options(options)
    , m_dataDirectory(std::move(dataDirectory))
    , m_persistent(persistent)
    , m_file(m_dataDirectory)
    , m_appcastMode(options.appcastMode)
{
    std::filesystem::create_directories(uploadsDirectory());
    std::filesystem::create_directories(outputsDirectory());
    if (m_persistent)
        load();
}

template <typename Change>
auto ServiceState::commit(Change &&change)
{
    Records next = m_records;
    if constexpr (std::is_void_v<std::invoke_result_t<Change, Records &>>) {
        change(next);
        save(next);
        m_records = std::move(next);
    } else {
        auto result = change(next);
        save(next);
        m_records = std::move(next);
        return result;
    }
}

void ServiceState::save(const Records &records)
{
    if (!m_persistent)
        return;
    try {
        const std::string text = serialise(records.accounts, records.sessions, records.uploads, records.jobs).dump(2);
        if (text == m_savedText)
            return;
        m_file.write(text);
        m_savedText = text;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumvar-standin: the state was not saved, so the change is refused: %s\n", e.what());
        throw StateNotSaved("The service could not save its state; nothing was changed.");
    }
}

void ServiceState::setStorageBaseUrl(std::string url)
{
    std::lock_guard lock(m_mutex);
    m_storageBaseUrl = std::move(url);
}

Account *ServiceState::Records::findAccountByEmail(const std::string &email)
{
    const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.email == email; });
    return it == accounts.end() ? nullptr : &*it;
}

Account *ServiceState::Records::findAccount(const std::string &id)
{
    const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.id == id; });
    return it == accounts.end() ? nullptr : &*it;
}

std::string ServiceState::createSession(const std::string &email, const std::string &name)
{
    const std::string shortName = cutAtCharacter(name, maximumNameBytes);
    std::lock_guard lock(m_mutex);
    return commit([&](Records &records) {
        Account *account = records.findAccountByEmail(email);
        if (!account) {
            records.accounts.push_back({"user_" + randomHex(8), email, shortName, m_options.startingCredits, {}, {}});
            account = &records.accounts.back();
        } else if (!shortName.empty()) {
            account->name = shortName;
        }
        std::string token = randomHex(32);
        records.sessions.emplace_back(token, account->id);
        return token;
    });
}

std::optional<Account> ServiceState::accountForSession(const std::string &token) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &[sessionToken, accountId] : m_records.sessions)
        if (!token.empty() && sessionToken == token)
            for (const Account &account : m_records.accounts)
                if (account.id == accountId)
                    return account;
    return std::nullopt;
}

void ServiceState::endSession(const std::string &token)
{
    std::lock_guard lock(m_mutex);
    commit([&](Records &records) {
        std::erase_if(records.sessions, [&](const auto &session) { return session.first == token; });
    });
}

void ServiceState::setCredits(const std::string &email, std::int64_t credits, std::optional<std::string> planId,
                              std::optional<std::string> subscriptionStatus)
{
    std::lock_guard lock(m_mutex);
    commit([&](Records &records) {
        Account *account = email.empty() ? (records.accounts.empty() ? nullptr : &records.accounts.front())
                                         : records.findAccountByEmail(email);
        if (!account)
            throw std::invalid_argument("no such account");
        account->credits = credits;
        account->planId = std::move(planId);
        account->subscriptionStatus = std::move(subscriptionStatus);
    });
}

std::int64_t ServiceState::addCredits(const std::string &accountId, std::int64_t credits)
{
    std::lock_guard lock(m_mutex);
    return commit([&](Records &records) -> std::int64_t {
        Account *account = records.findAccount(accountId);
        if (!account)
            return 0;
        account->credits += credits;
        return account->credits;
    });
}

SignedUploadRecord ServiceState::signUpload(const std::string &accountId, const std::string &filename,
                                            const std::string &contentType, std::int64_t sizeBytes)
{
    std::lock_guard lock(m_mutex);
    return commit([&](Records &records) {
        SignedUploadRecord upload;
        upload.id = "u_" + randomHex(12);
        upload.objectKey = "uploads/" + upload.id + "/" + safeName(filename);
        upload.accountId = accountId;
        upload.filename = filename;
        upload.contentType = contentType;
        upload.signature = randomHex(24);
        upload.sizeBytes = sizeBytes;
        records.uploads.push_back(upload);
        return upload;
    });
}

std::string ServiceState::uploadUrl(const std::string &uploadId) const
{
    std::lock_guard lock(m_mutex);
    return m_storageBaseUrl + "/upload/" + uploadId;
}

std::optional<SignedUploadRecord> ServiceState::upload(const std::string &uploadId) const
{
    std::lock_guard lock(m_mutex);
    for (const SignedUploadRecord &upload : m_records.uploads)
        if (upload.id == uploadId)
            return upload;
    return std::nullopt;
}

UploadClaim ServiceState::claimUpload(const std::string &uploadId)
{
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_records.uploads.begin(), m_records.uploads.end(),
                                 [&](const SignedUploadRecord &upload) { return upload.id == uploadId; });
    if (it == m_records.uploads.end())
        return UploadClaim::Unknown;
    if (it->stored)
        return UploadClaim::AlreadyStored;
    if (!m_uploadsInProgress.insert(uploadId).second)
        return UploadClaim::InProgress;
    return UploadClaim::Claimed;
}

void ServiceState::releaseUpload(const std::string &uploadId)
{
    std::lock_guard lock(m_mutex);
    m_uploadsInProgress.erase(uploadId);
}

void ServiceState::markStored(const std::string &uploadId)
{
    std::lock_guard lock(m_mutex);
    commit([&](Records &records) {
        for (SignedUploadRecord &upload : records.uploads)
            if (upload.id == uploadId)
                upload.stored = true;
    });
}

std::optional<std::filesystem::path> ServiceState::storedUploadFile(const std::string &accountId,
                                                                    const std::string &objectKey) const
{
    std::lock_guard lock(m_mutex);
    for (const SignedUploadRecord &upload : m_records.uploads)
        if (upload.objectKey == objectKey && upload.accountId == accountId && upload.stored)
            return uploadsDirectory() / upload.id;
    return std::nullopt;
}

JobRecord ServiceState::createJob(const std::string &accountId, const CheckedGeneration &generation)
{
    std::lock_guard lock(m_mutex);
    return commit([&](Records &records) {
        Account *account = records.findAccount(accountId);
        if (!account)
            throw std::invalid_argument("Not signed in.");
        for (const std::string &key : generation.referenceVideos) {
            const bool known =
                std::any_of(records.uploads.begin(), records.uploads.end(), [&](const SignedUploadRecord &u) {
                    return u.objectKey == key && u.accountId == accountId && u.stored;
                });
            if (!known)
                throw std::invalid_argument("Unknown reference video: " + key);
        }
        if (account->credits < generation.cost)
            throw InsufficientCredits("Insufficient credits: this generation costs " +
                                      std::to_string(generation.cost) + " credits and the balance is " +
                                      std::to_string(account->credits) + ".");
        account->credits -= generation.cost;
        JobRecord job;
        job.id = "job_" + randomHex(10);
        job.accountId = accountId;
        job.generation = generation;
        job.createdAt = utcNow();
        job.outcome = m_nextOutcome;
        job.failureMessage = m_nextFailureMessage;
        job.started = std::chrono::steady_clock::now();
        records.jobs.push_back(job);
        return job;
    });
}

// Reaching the end fixes the job's final status, which the caller's commit saves.
std::string ServiceState::statusOf(JobRecord &job) const
{
    if (!job.finalStatus.empty())
        return job.finalStatus;
    if (job.outcome == "never-start")
        return "starting";
    bool ended = false;
    bool started = false;
    if (m_options.jobPolls) {
        // Poll 1 answers "starting", polls up to N "processing", the next one the outcome.
        const int n = *m_options.jobPolls;
        ended = job.polls > n;
        started = job.polls > 1;
    } else {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - job.started).count();
        ended = elapsed >= m_options.jobSeconds;
        started = elapsed >= m_options.jobSeconds * 0.2;
    }
    if (ended) {
        job.finalStatus = job.outcome == "fail" ? "failed" : job.outcome == "cancel" ? "canceled" : "succeeded";
        return job.finalStatus;
    }
    return started ? "processing" : "starting";
}

JobView ServiceState::viewOf(JobRecord &job) const
{
    JobView view;
    view.status = statusOf(job);
    if (view.status == "succeeded")
        view.outputUrl = m_storageBaseUrl + "/outputs/" + job.id + ".mp4";
    else if (view.status == "failed")
        view.error = job.failureMessage.empty() ? "The generation failed." : job.failureMessage;
    return view;
}

std::optional<JobView> ServiceState::pollJob(const std::string &accountId, const std::string &jobId)
{
    std::lock_guard lock(m_mutex);
    return commit([&](Records &records) -> std::optional<JobView> {
        for (JobRecord &job : records.jobs) {
            if (job.id == jobId && job.accountId == accountId) {
                ++job.polls;
                return viewOf(job);
            }
        }
        return std::nullopt;
    });
}

json ServiceState::recentJobs(const std::string &accountId, std::size_t limit)
{
    std::lock_guard lock(m_mutex);
    return commit([&](Records &records) {
        auto jobs = json::array();
        for (auto it = records.jobs.rbegin(); it != records.jobs.rend() && jobs.size() < limit; ++it) {
            if (it->accountId != accountId)
                continue;
            const JobView view = viewOf(*it);
            json entry = {{"job_id", it->id},
                          {"status", view.status},
                          {"prompt", it->generation.prompt},
                          {"model_id", it->generation.modelId},
                          {"model_name", it->generation.modelName},
                          {"resolution", it->generation.resolution},
                          {"duration", it->generation.duration},
                          {"created_at", it->createdAt}};
            if (view.outputUrl)
                entry["output_url"] = *view.outputUrl;
            if (view.error)
                entry["error"] = *view.error;
            jobs.push_back(std::move(entry));
        }
        return jobs;
    });
}

std::optional<JobRecord> ServiceState::succeededJob(const std::string &jobId)
{
    std::lock_guard lock(m_mutex);
    return commit([&](Records &records) -> std::optional<JobRecord> {
        for (JobRecord &job : records.jobs)
            if (job.id == jobId && statusOf(job) == "succeeded")
                return job;
        return std::nullopt;
    });
}

void ServiceState::setJobOutcome(const std::string &outcome, const std::string &failureMessage)
{
    if (outcome != "succeed" && outcome != "fail" && outcome != "cancel" && outcome != "never-start")
        throw std::invalid_argument("outcome must be succeed, fail, cancel or never-start");
    std::lock_guard lock(m_mutex);
    m_nextOutcome = outcome;
    m_nextFailureMessage = failureMessage;
}

void ServiceState::setAppcastMode(const std::string &mode)
{
    std::lock_guard lock(m_mutex);
    m_appcastMode = mode;
}

std::string ServiceState::appcastMode() const
{
    std::lock_guard lock(m_mutex);
    return m_appcastMode;
}

void ServiceState::reset()
{
    std::lock_guard lock(m_mutex);
    commit([](Records &records) { records = Records{}; });
    m_nextOutcome = "succeed";
    m_nextFailureMessage.clear();
    m_appcastMode = m_options.appcastMode;
}

void ServiceState::load()
{
    const auto text = m_file.read();
    if (!text)
        return;
    const json state = json::parse(*text, nullptr, false);
    if (!state.is_object())
        throw std::runtime_error("state.json in the state folder is not valid JSON");
    for (const json &a : state.value("accounts", json::array())) {
        Account account{a.at("id"), a.at("email"), a.value("name", ""), a.at("credits"), {}, {}};
        if (a.contains("planId"))
            account.planId = a["planId"];
        if (a.contains("subscriptionStatus"))
            account.subscriptionStatus = a["subscriptionStatus"];
        m_records.accounts.push_back(account);
    }
    for (const json &s : state.value("sessions", json::array()))
        m_records.sessions.emplace_back(s.at("token"), s.at("accountId"));
    for (const json &u : state.value("uploads", json::array()))
        m_records.uploads.push_back({u.at("id"), u.at("objectKey"), u.at("accountId"), u.at("filename"),
                                     u.at("contentType"), u.at("signature"), u.at("sizeBytes"), u.at("stored")});
    for (const json &j : state.value("jobs", json::array())) {
        JobRecord job;
        job.id = j.at("id");
        job.accountId = j.at("accountId");
        job.generation.modelId = j.at("modelId");
        job.generation.modelName = j.at("modelName");
        job.generation.prompt = j.at("prompt");
        job.generation.duration = j.at("duration");
        job.generation.resolution = j.at("resolution");
        job.generation.referenceVideos = j.value("referenceVideos", std::vector<std::string>{});
        job.generation.cost = j.at("cost");
        job.createdAt = j.at("createdAt");
        job.outcome = j.at("outcome");
        job.failureMessage = j.value("failureMessage", "");
        job.finalStatus = j.value("finalStatus", "");
        // An unfinished job restarts its timeline when the service restarts.
        job.started = std::chrono::steady_clock::now();
        m_records.jobs.push_back(std::move(job));
    }
}

} // namespace standin
