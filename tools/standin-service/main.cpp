#include "StandinOptions.h"
#include "StandinServer.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>

// The loopback stand-in of the cloud service, for tests and the local run. Prints
// "LISTENING http://127.0.0.1:PORT" once both listeners are up and serves until SIGINT/SIGTERM.
int main(int argc, char **argv)
{
    standin::StandinOptions options;
    try {
        options = standin::StandinOptions::parse(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumvar-standin: %s\n%s", e.what(), standin::StandinOptions::usage());
        return 2;
    }

    // Blocked before any thread starts, so only the sigwait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        standin::StandinServer server(options);
        server.start();
        std::printf("LISTENING http://127.0.0.1:%d\n", server.apiPort());
        std::fflush(stdout);
        std::fprintf(stderr, "lumvar-standin: service on 127.0.0.1:%d, storage on 127.0.0.1:%d\n", server.apiPort(),
                     server.storagePort());
        int received = 0;
        sigwait(&signals, &received);
        std::fprintf(stderr, "lumvar-standin: stopping\n");
        server.stop();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumvar-standin: %s\n", e.what());
        return 1;
    }
    return 0;
}
