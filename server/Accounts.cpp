/*
 * Makes and checks password hashes with libsodium, on worker threads or, without threads, inside
 * submit itself. A job waits in mJobs until a worker runs it outside the lock; its result waits in
 * mDone until take collects it, and an eventfd signals that something is there. mMutex guards both
 * queues, the running count and the stop flag.
 */
#include "Accounts.h"

#include <sodium.h>

#include <sys/eventfd.h>
#include <unistd.h>

namespace lobbyd {

namespace {
bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void Wipe(std::string& secret)
{
    if (!secret.empty())
        sodium_memzero(secret.data(), secret.size());
    secret.clear();
}
} // namespace

std::string HashPassword(const std::string& password, const HashCost& cost)
{
    if (!SodiumReady())
        return "";
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), cost.passes, cost.memoryBytes) != 0)
        return "";
    return out;
}

bool VerifyPassword(const std::string& hash, const std::string& password)
{
    return SodiumReady() && !hash.empty() &&
           crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

PasswordWorkers::PasswordWorkers(int threads, const HashCost& cost) : mCost(cost)
{
    SodiumReady();
    if (threads <= 0)
        return;
    mWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (int i = 0; i < threads; ++i)
        mThreads.emplace_back([this] { work(); });
}

PasswordWorkers::~PasswordWorkers()
{
    {
        // The flag is set under the mutex so that a worker about to sleep cannot miss the wake-up.
        // Jobs still queued are dropped with their passwords wiped; one already running is
        // finished before join returns.
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
        for (Job& job : mJobs)
            Wipe(job.password);
    }
    mWake.notify_all();
    for (std::thread& t : mThreads)
        t.join();
    if (mWakeFd >= 0)
        ::close(mWakeFd);
}

PasswordWorkers::Result PasswordWorkers::run(Job& job) const
{
    Result r;
    r.ticket = job.ticket;
    if (job.hash.empty()) {
        r.hash = HashPassword(job.password, mCost);
        r.accepted = !r.hash.empty();
    } else {
        r.accepted = VerifyPassword(job.hash, job.password);
    }
    Wipe(job.password);
    return r;
}

void PasswordWorkers::submit(Job job)
{
    if (mThreads.empty()) {
        Result r = run(job);
        std::lock_guard<std::mutex> lock(mMutex);
        mDone.push_back(std::move(r));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mJobs.push_back(job);
    }
    // The queue took its own copy, so this one still holds the password.
    Wipe(job.password);
    mWake.notify_one();
}

std::vector<PasswordWorkers::Result> PasswordWorkers::take()
{
    std::vector<Result> out;
    std::lock_guard<std::mutex> lock(mMutex);
    out.swap(mDone);
    // Drained under the mutex that workers hold while they write, so a result pushed after the
    // swap raises the descriptor again instead of losing its signal.
    if (mWakeFd >= 0) {
        uint64_t count;
        while (::read(mWakeFd, &count, sizeof count) > 0) {
        }
    }
    return out;
}

bool PasswordWorkers::busy() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return !mJobs.empty() || mRunning > 0 || !mDone.empty();
}

void PasswordWorkers::work()
{
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mStop || !mJobs.empty(); });
        if (mStop)
            return;
        // Copied, not moved: a moved short string leaves its bytes behind.
        Job job = mJobs.front();
        Wipe(mJobs.front().password);
        mJobs.pop_front();
        ++mRunning;
        // Hashing is slow by design; holding the lock here would stall submit, take and the other
        // workers.
        lock.unlock();
        Result r = run(job);
        lock.lock();
        --mRunning;
        mDone.push_back(std::move(r));
        const uint64_t one = 1;
        if (::write(mWakeFd, &one, sizeof one) < 0) {
            // The counter is full only if nobody reads: the loop takes results anyway.
        }
    }
}

} // namespace lobbyd
