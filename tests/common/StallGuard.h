#pragma once
// For code that must never wait on a party that does not answer (a stopped notification
// daemon, say): if the guarded stretch has not ended within a generous limit, the test
// program ends there with a message, instead of waiting for as long as the party stays
// stopped. The limit is no speed requirement: a stretch that does not wait ends in a small
// fraction of it on any machine, one that waits never ends while the party is stopped.
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace bosstimer::test {

class TStallGuard {
public:
    TStallGuard(std::string what, std::chrono::seconds limit)
        : FWhat(std::move(what)), FThread([this, limit] {
              std::unique_lock lock(FMutex);
              if (!FDone.wait_for(lock, limit, [this] { return FEnded; }))
                  qFatal("%s: still not done after %lld s; it waits on what does not answer",
                         FWhat.c_str(), static_cast<long long>(limit.count()));
          }) {}
    ~TStallGuard() { End(); }
    TStallGuard(const TStallGuard&) = delete;
    TStallGuard& operator=(const TStallGuard&) = delete;

    // The guarded stretch is over.
    void End() {
        {
            std::lock_guard lock(FMutex);
            FEnded = true;
        }
        FDone.notify_all();
        if (FThread.joinable()) FThread.join();
    }

private:
    std::string FWhat;
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FEnded = false;
    std::thread FThread;
};

}  // namespace bosstimer::test
