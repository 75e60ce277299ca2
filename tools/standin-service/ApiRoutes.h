#pragma once

#include "StandinContext.h"

#include <optional>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace standin {

struct Account;

/// The service's routes under the base address: the session, credits, catalog, upload signing,
/// jobs, the sign-in and pricing pages, the update feed and the analytics ingest.
class ApiRoutes
{
public:
    explicit ApiRoutes(StandinContext context);
    void install(httplib::Server &server);

private:
    /// The signed-in account, or none after answering 401.
    std::optional<Account> requireAccount(const httplib::Request &request, httplib::Response &response) const;

    void getSession(const httplib::Request &request, httplib::Response &response) const;
    void signOut(const httplib::Request &request, httplib::Response &response) const;
    void benefits(const httplib::Request &request, httplib::Response &response) const;
    void signUpload(const httplib::Request &request, httplib::Response &response) const;
    void createJob(const httplib::Request &request, httplib::Response &response) const;
    void jobStatus(const httplib::Request &request, httplib::Response &response) const;
    void jobs(const httplib::Request &request, httplib::Response &response) const;
    void loginSubmit(const httplib::Request &request, httplib::Response &response) const;
    void purchase(const httplib::Request &request, httplib::Response &response) const;
    void appcast(const httplib::Request &request, httplib::Response &response) const;
    void ingest(const httplib::Request &request, httplib::Response &response) const;

    StandinContext m_context;
};

} // namespace standin
