#include "ServiceState.h"

#include "RandomToken.h"
#include "StandinOptions.h"

#include <algorithm>
#include <ctime>
#include <fstream>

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

} // namespace

ServiceState::ServiceState(const StandinOptions &options, std::filesystem::path dataDirectory, bool persistent)
    : m_options(options)
    , m_dataDirectory(std::move(dataDirectory))
    , m_persistent(persistent)
    , m_appcastMode(options.appcastMode)
{
    std::filesystem::create_directories(uploadsDirectory());
    std::filesystem::create_directories(outputsDirectory());
    if (m_persistent)
        load();
}

void ServiceState::setStorageBaseUrl(std::string url)
{
    std::lock_guard lock(m_mutex);
    m_storageBaseUrl = std::move(url);
}

Account *ServiceState::findAccountByEmail(const std::string &email)
{
    const auto it = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.email == email; });
    return it == m_accounts.end() ? nullptr : &*it;
}

Account *ServiceState::findAccount(const std::string &id)
{
    const auto it = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.id == id; });
    return it == m_accounts.end() ? nullptr : &*it;
}

std::string ServiceState::createSession(const std::string &email, const std::string &name)
{
    std::lock_guard lock(m_mutex);
    Account *account = findAccountByEmail(email);
    if (!account) {
        m_accounts.push_back({"user_" + randomHex(8), email, name, m_options.startingCredits, {}, {}});
        account = &m_accounts.back();
    } else if (!name.empty()) {
        account->name = name;
    }
    std::string token = randomHex(32);
    m_sessions.emplace_back(token, account->id);
    save();
    return token;
}

std::optional<Account> ServiceState::accountForSession(const std::string &token) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &[sessionToken, accountId] : m_sessions)
        if (!token.empty() && sessionToken == token)
            for (const Account &account : m_accounts)
                if (account.id == accountId)
                    return account;
    return std::nullopt;
}

void ServiceState::endSession(const std::string &token)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_sessions, [&](const auto &session) { return session.first == token; });
    save();
}

void ServiceState::setCredits(const std::string &email, std::int64_t credits, std::optional<std::string> planId,
                              std::optional<std::string> subscriptionStatus)
{
    std::lock_guard lock(m_mutex);
    Account *account = email.empty() ? (m_accounts.empty() ? nullptr : &m_accounts.front()) : findAccountByEmail(email);
    if (!account)
        throw std::invalid_argument("no such account");
    account->credits = credits;
    account->planId = std::move(planId);
    account->subscriptionStatus = std::move(subscriptionStatus);
    save();
}

std::int64_t ServiceState::addCredits(const std::string &accountId, std::int64_t credits)
{
    std::lock_guard lock(m_mutex);
    Account *account = findAccount(accountId);
    if (!account)
        return 0;
    account->credits += credits;
    save();
    return account->credits;
}

SignedUploadRecord ServiceState::signUpload(const std::string &accountId, const std::string &filename,
                                            const std::string &contentType, std::int64_t sizeBytes)
{
    std::lock_guard lock(m_mutex);
    SignedUploadRecord upload;
    upload.id = "u_" + randomHex(12);
    upload.objectKey = "uploads/" + upload.id + "/" + safeName(filename);
    upload.accountId = accountId;
    upload.filename = filename;
    upload.contentType = contentType;
    upload.signature = randomHex(24);
    upload.sizeBytes = sizeBytes;
    m_uploads.push_back(upload);
    save();
    return upload;
}

std::string ServiceState::uploadUrl(const std::string &uploadId) const
{
    std::lock_guard lock(m_mutex);
    return m_storageBaseUrl + "/upload/" + uploadId;
}

std::optional<SignedUploadRecord> ServiceState::upload(const std::string &uploadId) const
{
    std::lock_guard lock(m_mutex);
    for (const SignedUploadRecord &upload : m_uploads)
        if (upload.id == uploadId)
            return upload;
    return std::nullopt;
}

void ServiceState::markStored(const std::string &uploadId)
{
    std::lock_guard lock(m_mutex);
    for (SignedUploadRecord &upload : m_uploads)
        if (upload.id == uploadId)
            upload.stored = true;
    save();
}

std::optional<std::filesystem::path> ServiceState::storedUploadFile(const std::string &accountId,
                                                                    const std::string &objectKey) const
{
    std::lock_guard lock(m_mutex);
    for (const SignedUploadRecord &upload : m_uploads)
        if (upload.objectKey == objectKey && upload.accountId == accountId && upload.stored)
            return uploadsDirectory() / upload.id;
    return std::nullopt;
}

JobRecord ServiceState::createJob(const std::string &accountId, const CheckedGeneration &generation)
{
    std::lock_guard lock(m_mutex);
    Account *account = findAccount(accountId);
    if (!account)
        throw std::invalid_argument("Not signed in.");
    for (const std::string &key : generation.referenceVideos) {
        const bool known = std::any_of(m_uploads.begin(), m_uploads.end(), [&](const SignedUploadRecord &u) {
            return u.objectKey == key && u.accountId == accountId && u.stored;
        });
        if (!known)
            throw std::invalid_argument("Unknown reference video: " + key);
    }
    if (account->credits < generation.cost)
        throw InsufficientCredits("Insufficient credits: this generation costs " + std::to_string(generation.cost) +
                                  " credits and the balance is " + std::to_string(account->credits) + ".");
    account->credits -= generation.cost;
    JobRecord job;
    job.id = "job_" + randomHex(10);
    job.accountId = accountId;
    job.generation = generation;
    job.createdAt = utcNow();
    job.outcome = m_nextOutcome;
    job.failureMessage = m_nextFailureMessage;
    job.started = std::chrono::steady_clock::now();
    m_jobs.push_back(job);
    save();
    return job;
}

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
        save();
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
    for (JobRecord &job : m_jobs) {
        if (job.id == jobId && job.accountId == accountId) {
            ++job.polls;
            return viewOf(job);
        }
    }
    return std::nullopt;
}

json ServiceState::recentJobs(const std::string &accountId, std::size_t limit)
{
    std::lock_guard lock(m_mutex);
    auto jobs = json::array();
    for (auto it = m_jobs.rbegin(); it != m_jobs.rend() && jobs.size() < limit; ++it) {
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
}

std::optional<JobRecord> ServiceState::succeededJob(const std::string &jobId)
{
    std::lock_guard lock(m_mutex);
    for (JobRecord &job : m_jobs)
        if (job.id == jobId && statusOf(job) == "succeeded")
            return job;
    return std::nullopt;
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
    m_accounts.clear();
    m_sessions.clear();
    m_uploads.clear();
    m_jobs.clear();
    m_nextOutcome = "succeed";
    m_nextFailureMessage.clear();
    m_appcastMode = m_options.appcastMode;
    save();
}

// Called with the mutex held.
void ServiceState::save() const
{
    if (!m_persistent)
        return;
    json state;
    for (const Account &a : m_accounts) {
        json entry = {{"id", a.id}, {"email", a.email}, {"name", a.name}, {"credits", a.credits}};
        if (a.planId)
            entry["planId"] = *a.planId;
        if (a.subscriptionStatus)
            entry["subscriptionStatus"] = *a.subscriptionStatus;
        state["accounts"].push_back(entry);
    }
    for (const auto &[token, accountId] : m_sessions)
        state["sessions"].push_back({{"token", token}, {"accountId", accountId}});
    for (const SignedUploadRecord &u : m_uploads)
        state["uploads"].push_back({{"id", u.id},
                                    {"objectKey", u.objectKey},
                                    {"accountId", u.accountId},
                                    {"filename", u.filename},
                                    {"contentType", u.contentType},
                                    {"signature", u.signature},
                                    {"sizeBytes", u.sizeBytes},
                                    {"stored", u.stored}});
    for (const JobRecord &j : m_jobs)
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
    // Write beside and rename, so a crash never leaves half a state file. The file holds session
    // tokens: owner-only.
    const auto target = m_dataDirectory / "state.json";
    const auto partial = m_dataDirectory / "state.json.partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << state.dump(2);
    }
    std::filesystem::permissions(partial, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::error_code error;
    std::filesystem::rename(partial, target, error);
}

void ServiceState::load()
{
    std::ifstream in(m_dataDirectory / "state.json");
    if (!in)
        return;
    const json state = json::parse(in, nullptr, false);
    if (!state.is_object())
        throw std::runtime_error("state.json in the state folder is not valid JSON");
    for (const json &a : state.value("accounts", json::array())) {
        Account account{a.at("id"), a.at("email"), a.value("name", ""), a.at("credits"), {}, {}};
        if (a.contains("planId"))
            account.planId = a["planId"];
        if (a.contains("subscriptionStatus"))
            account.subscriptionStatus = a["subscriptionStatus"];
        m_accounts.push_back(account);
    }
    for (const json &s : state.value("sessions", json::array()))
        m_sessions.emplace_back(s.at("token"), s.at("accountId"));
    for (const json &u : state.value("uploads", json::array()))
        m_uploads.push_back({u.at("id"), u.at("objectKey"), u.at("accountId"), u.at("filename"), u.at("contentType"),
                             u.at("signature"), u.at("sizeBytes"), u.at("stored")});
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
        m_jobs.push_back(std::move(job));
    }
}

} // namespace standin
