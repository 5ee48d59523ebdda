#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/locks.h"

namespace {

// Records the calls it receives, in order.
class RecordingLock : public IEngLockerMode {
public:
    void Lock() override { calls += 'L'; }
    void Unlock() override { calls += 'U'; }
    std::string calls;
};

class RecordingLockEx : public ILockerModeEx {
public:
    void Lock() override { calls += 'L'; }
    void Unlock() override { calls += 'U'; }
    std::string calls;
};

template <typename Lock, typename Scoped>
void CheckScopedForm(const char* name, std::function<Scoped*(Lock&, void*)> make)
{
    SCOPED_TRACE(name);
    Lock lock;
    {
        alignas(Scoped) unsigned char storage[sizeof(Scoped)];
        Scoped* scoped = make(lock, storage);
        EXPECT_EQ(lock.calls, "L") << "locked on construction";
        scoped->~Scoped();
    }
    EXPECT_EQ(lock.calls, "LU") << "unlocked on destruction";
}

TEST(ScopedLocks, LockOnConstructionAndUnlockOnDestructionForBothLockKinds)
{
    CheckScopedForm<RecordingLock, CAutoLocker>(
        "CAutoLocker, IEngLockerMode", [](RecordingLock& l, void* p) { return new (p) CAutoLocker(&l); });
    CheckScopedForm<RecordingLockEx, CAutoLocker>(
        "CAutoLocker, ILockerModeEx", [](RecordingLockEx& l, void* p) { return new (p) CAutoLocker(&l); });
    CheckScopedForm<RecordingLock, CLockerGuard>(
        "CLockerGuard, IEngLockerMode", [](RecordingLock& l, void* p) { return new (p) CLockerGuard(l); });
    CheckScopedForm<RecordingLockEx, CLockerGuard>(
        "CLockerGuard, ILockerModeEx", [](RecordingLockEx& l, void* p) { return new (p) CLockerGuard(l); });
}

TEST(ScopedLocks, LeavingByExceptionUnlocks)
{
    RecordingLock lock;
    RecordingLockEx lockEx;
    try {
        CAutoLocker a(&lock);
        CLockerGuard b(lockEx);
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) { }
    EXPECT_EQ(lock.calls, "LU");
    EXPECT_EQ(lockEx.calls, "LU");
}

TEST(ScopedLocks, AutoLockerOverNullDoesNothing)
{
    {
        CAutoLocker none(static_cast<IEngLockerMode*>(nullptr));
    }
    {
        CAutoLocker none(static_cast<ILockerModeEx*>(nullptr));
    }
    SUCCEED() << "neither construction nor destruction touched a lock";
}

// Lock and Unlock are slots 0 and 1 of both interfaces: hosts and peers call them through the table.
#if defined(_WIN32) && defined(__i386__)
#define ORV_TEST_THISCALL __attribute__((thiscall))
#else
#define ORV_TEST_THISCALL
#endif
using SlotFunction = void(ORV_TEST_THISCALL*)(void*);

template <typename Interface> void CallSlot(Interface* object, int slot)
{
    SlotFunction* table = *reinterpret_cast<SlotFunction**>(object);
    table[slot](object);
}

TEST(LockInterfaces, LockAndUnlockAreSlotsZeroAndOne)
{
    RecordingLock lock;
    CallSlot(static_cast<IEngLockerMode*>(&lock), 0);
    CallSlot(static_cast<IEngLockerMode*>(&lock), 1);
    EXPECT_EQ(lock.calls, "LU");

    RecordingLockEx lockEx;
    CallSlot(static_cast<ILockerModeEx*>(&lockEx), 0);
    CallSlot(static_cast<ILockerModeEx*>(&lockEx), 1);
    EXPECT_EQ(lockEx.calls, "LU");
}

TEST(LockInterfaces, YRALockerIsDeletedThroughItsInterface)
{
    IEngLockerMode* lock = new YRALocker;
    lock->Lock();
    lock->Unlock();
    delete lock;  // slot 2: the destructor releases the critical section (checked by the sanitizers)
}

template <typename Lock> void CheckReentrantThenFree(Lock& lock)
{
    lock.Lock();
    lock.Lock();
    lock.Unlock();
    lock.Unlock();
    bool taken = false;
    std::thread other([&] {
        lock.Lock();
        taken = true;
        lock.Unlock();
    });
    other.join();  // a lock still held would leave this thread waiting for ever
    EXPECT_TRUE(taken);
}

TEST(Locks, ReentrantOnOneThreadAndFreeAfterAsManyUnlocks)
{
    YRALocker locker;
    CheckReentrantThenFree(locker);
    YRALockerCSEx lockerEx;
    CheckReentrantThenFree(lockerEx);
    CheckReentrantThenFree(g_moduleLocker);
}

// Two threads add to one plain counter, each increment under the lock: only mutual exclusion gives the
// exact total. Runs every scoped form over every lock kind, and the module-wide lock.
TEST(Locks, ContendingThreadsAreSerialised)
{
    constexpr int kPerThread = 200000;
    YRALocker locker;
    YRALockerCSEx lockerEx;
    struct Case {
        const char* name;
        std::function<void(long&)> increment;
    } const cases[] = {
        {"CAutoLocker over YRALocker",
         [&](long& n) {
             CAutoLocker g(&locker);
             ++n;
         }},
        {"CAutoLocker over YRALockerCSEx",
         [&](long& n) {
             CAutoLocker g(&lockerEx);
             ++n;
         }},
        {"CLockerGuard over YRALocker",
         [&](long& n) {
             CLockerGuard g(locker);
             ++n;
         }},
        {"CLockerGuard over YRALockerCSEx",
         [&](long& n) {
             CLockerGuard g(lockerEx);
             ++n;
         }},
        {"CAutoLocker over g_moduleLocker",
         [&](long& n) {
             CAutoLocker g(&g_moduleLocker);
             ++n;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long counter = 0;
        std::atomic<int> ready{0};
        auto work = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();  // start together to contend
            for (int i = 0; i < kPerThread; ++i)
                c.increment(counter);
        };
        std::thread a(work), b(work);
        a.join();
        b.join();
        EXPECT_EQ(counter, 2L * kPerThread);
    }
}

}  // namespace
