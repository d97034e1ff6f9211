#pragma once
// Passwords as the lobby keeps them: only a salted slow hash (Argon2id), made and checked
// on worker threads so that a burst of log-ins does not stall the network loop.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lobbyd {

struct HashCost {
    unsigned long long passes = 2;
    size_t memoryBytes = size_t(16) << 20;
};

// The self-describing hash string (algorithm, cost, salt, hash); empty when it failed.
std::string HashPassword(const std::string& password, const HashCost& cost);
bool VerifyPassword(const std::string& hash, const std::string& password);

// Hashing and checking jobs run in order of arrival on a few threads; results are taken
// from the loop thread. With no threads, submit does the work at once.
class PasswordWorkers {
public:
    struct Job {
        uint64_t ticket = 0;
        std::string hash;     // the account's hash to check against; empty: make a new one
        std::string password; // wiped once used
    };
    struct Result {
        uint64_t ticket = 0;
        bool accepted = false;
        std::string hash; // the new hash when one was made
    };

    PasswordWorkers(int threads, const HashCost& cost);
    ~PasswordWorkers();
    PasswordWorkers(const PasswordWorkers&) = delete;
    PasswordWorkers& operator=(const PasswordWorkers&) = delete;

    void submit(Job job);
    std::vector<Result> take();
    // Readable while results wait to be taken (-1 without threads).
    int wakeDescriptor() const { return mWakeFd; }
    bool busy() const;

private:
    Result run(Job& job) const;
    void work();

    HashCost mCost;
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<Job> mJobs;
    std::vector<Result> mDone;
    size_t mRunning = 0;
    bool mStop = false;
    int mWakeFd = -1;
    std::vector<std::thread> mThreads;
};

} // namespace lobbyd
