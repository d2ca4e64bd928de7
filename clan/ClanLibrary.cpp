#include "ClanLibrary.h"

#include <mosquitto.h>
#include <openssl/ssl.h>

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
