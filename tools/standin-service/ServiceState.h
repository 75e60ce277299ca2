#pragma once

#include "ModelCatalog.h"
#include "StateFile.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin {

struct StandinOptions;

struct Account
{
    std::string id;
    std::string email;
    std::string name;
    std::int64_t credits = 0;
    std::optional<std::string> planId;
    std::optional<std::string> subscriptionStatus;
};

struct SignedUploadRecord
{
    std::string id;
    std::string objectKey;
    std::string accountId;
    std::string filename;
    std::string contentType;
    std::string signature;
    std::int64_t sizeBytes = 0;
    bool stored = false;
};

struct JobRecord
{
    std::string id;
    std::string accountId;
    CheckedGeneration generation;
    std::string createdAt;
    /// "succeed", "fail", "cancel" or "never-start", fixed when the job is made.
    std::string outcome = "succeed";
    std::string failureMessage;
    /// Set once the job has reached its end; until then the timeline decides.
    std::string finalStatus;
    int polls = 0;
    std::chrono::steady_clock::time_point started;
};

/// A job as the status query and the job list show it.
struct JobView
{
    std::string status;
    std::optional<std::string> outputUrl;
    std::optional<std::string> error;
};

class InsufficientCredits : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// Whether a PUT may write a signed upload's address.
enum class UploadClaim
{
    Claimed,
    Unknown,
    AlreadyStored,
    InProgress,
};

/// Accounts, sessions, signed uploads and jobs, shared by every listener thread. With a state
/// folder, each change is written to "state.json" before it takes effect: a change that cannot
/// be saved throws StateNotSaved and leaves everything as it was.
class ServiceState
{
public:
    ServiceState(const StandinOptions &options, std::filesystem::path dataDirectory, bool persistent);

    void setStorageBaseUrl(std::string url);
    [[nodiscard]] std::filesystem::path uploadsDirectory() const { return m_dataDirectory / "uploads"; }
    [[nodiscard]] std::filesystem::path outputsDirectory() const { return m_dataDirectory / "outputs"; }

    /// Creates the account on first use; returns the new session token. A long name is
    /// shortened, never inside a character.
    std::string createSession(const std::string &email, const std::string &name);
    [[nodiscard]] std::optional<Account> accountForSession(const std::string &token) const;
    void endSession(const std::string &token);
    /// Throws std::invalid_argument for an unknown account.
    void setCredits(const std::string &email, std::int64_t credits, std::optional<std::string> planId,
                    std::optional<std::string> subscriptionStatus);
    std::int64_t addCredits(const std::string &accountId, std::int64_t credits);

    SignedUploadRecord signUpload(const std::string &accountId, const std::string &filename,
                                  const std::string &contentType, std::int64_t sizeBytes);
    /// The signed address on the storage listener.
    [[nodiscard]] std::string uploadUrl(const std::string &uploadId) const;
    [[nodiscard]] std::optional<SignedUploadRecord> upload(const std::string &uploadId) const;
    /// Reserves the address for one PUT at a time; a claim lasts until releaseUpload.
    [[nodiscard]] UploadClaim claimUpload(const std::string &uploadId);
    void releaseUpload(const std::string &uploadId);
    /// The upload's file is in place; from now on a job may reference it.
    void markStored(const std::string &uploadId);
    [[nodiscard]] std::optional<std::filesystem::path> storedUploadFile(const std::string &accountId,
                                                                        const std::string &objectKey) const;

    /// Charges the account at once. Throws InsufficientCredits or std::invalid_argument.
    JobRecord createJob(const std::string &accountId, const CheckedGeneration &generation);
    /// Counts as one status query of the job.
    [[nodiscard]] std::optional<JobView> pollJob(const std::string &accountId, const std::string &jobId);
    [[nodiscard]] nlohmann::json recentJobs(const std::string &accountId, std::size_t limit);
    /// The job when it has succeeded, for serving its output.
    [[nodiscard]] std::optional<JobRecord> succeededJob(const std::string &jobId);

    void setJobOutcome(const std::string &outcome, const std::string &failureMessage);
    void setAppcastMode(const std::string &mode);
    [[nodiscard]] std::string appcastMode() const;
    void reset();

private:
    /// Everything the state file holds.
    struct Records
    {
        std::vector<Account> accounts;
        std::vector<std::pair<std::string, std::string>> sessions; // token, account id
        std::vector<SignedUploadRecord> uploads;
        std::vector<JobRecord> jobs; // oldest first

        Account *findAccountByEmail(const std::string &email);
        Account *findAccount(const std::string &id);
    };

    /// Runs `change` on a copy of the records and keeps the copy once it is saved; returns what
    /// `change` returns. Called with the mutex held.
    template <typename Change>
    auto commit(Change &&change);
    void save(const Records &records);
    JobView viewOf(JobRecord &job) const;
    std::string statusOf(JobRecord &job) const;
    void load();

    const StandinOptions &m_options;
    std::filesystem::path m_dataDirectory;
    bool m_persistent = false;
    StateFile m_file;
    std::string m_storageBaseUrl;

    mutable std::mutex m_mutex;
    Records m_records;
    /// The text last written, so that a request changing nothing on disk writes nothing.
    std::string m_savedText;
    std::set<std::string> m_uploadsInProgress;
    std::string m_nextOutcome = "succeed";
    std::string m_nextFailureMessage;
    std::string m_appcastMode;
};

} // namespace standin
