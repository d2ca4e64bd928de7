/*
 * Sets up the MQTT library once per process and tears it down at exit only when no counted thread
 * is left. Threads report through ClanThreadStarts and ClanThreadEnds, which share one
 * mutex-guarded count with the exit handler. Apart from that, a TCP probe tells whether a list of
 * addresses can be reached, and can be stopped midway.
 */
#include "ClanLibrary.h"

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>

namespace bosstimer {

namespace {

std::mutex ThreadsMutex;
std::condition_variable ThreadsDone;
int LiveThreads = 0;

}  // namespace

void InitClanLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        // OpenSSL first: its own cleanup at exit then comes after ours below, never under a
        // thread still in a TLS call.
        OPENSSL_init_ssl(0, nullptr);
        mosquitto_lib_init();
        std::atexit([] {
            // Waits at most a second for the count to reach zero; after that the cleanup is
            // skipped, as a thread may still be inside the library.
            std::unique_lock lock(ThreadsMutex);
            if (ThreadsDone.wait_for(lock, std::chrono::seconds(1),
                                     [] { return LiveThreads == 0; }))
                mosquitto_lib_cleanup();
        });
    });
}

std::mutex& ClanConnectTurn() {
    static std::mutex turn;
    return turn;
}

int ClanTcpReach(const addrinfo* addresses, std::chrono::milliseconds wait,
                 const std::atomic<bool>& stop) {
    // One deadline covers the whole list: with a 5 s wait, an address that takes 3 s to fail
    // leaves 2 s for the rest.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Also the answer for an empty list.
    int error = ETIMEDOUT;
    for (const addrinfo* a = addresses; a; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        int result = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (result == EINPROGRESS) {
            result = ETIMEDOUT;
            while (!stop && std::chrono::steady_clock::now() < deadline) {
                pollfd ready{fd, POLLOUT, 0};
                // Slices of 100 ms let a stop be noticed soon; an interrupted poll just tries
                // again.
                if (::poll(&ready, 1, 100) <= 0) continue;
                socklen_t size = sizeof result;
                // Writable only means the connect has ended; SO_ERROR gives 0 or the reason it
                // failed.
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0) result = errno;
                break;
            }
            if (stop) result = ECANCELED;
        }
        ::close(fd);
        if (result == 0 || result == ECANCELED) return result;
        error = result;
    }
    return error;
}

void ClanThreadStarts() {
    std::lock_guard lock(ThreadsMutex);
    ++LiveThreads;
}

void ClanThreadEnds() {
    {
        std::lock_guard lock(ThreadsMutex);
        --LiveThreads;
    }
    ThreadsDone.notify_all();
}

}  // namespace bosstimer
