#pragma once

#include <cstdint>
#include <cstddef>
#include <utility>

// Intrusive reference counting. Counts are plain integers: main thread only.

// The count word's low 31 bits are the number of references; bit 31 is a marker that the
// release test ignores (the calendar engine reads it as a cancel mark on its listeners).
class RefCounter {
public:
    static constexpr uint32_t kFlagBit = 0x80000000u;
    static constexpr uint32_t kCountMask = 0x7fffffffu;

    RefCounter() = default;
    // A copy is a new object: it starts without references.
    RefCounter(const RefCounter&) : mCountWord(0) {}
    RefCounter& operator=(const RefCounter&) { return *this; }

    virtual void setFlagBit() { mCountWord |= kFlagBit; }
    virtual ~RefCounter() = default;

    bool isFlagBitSet() const { return (mCountWord & kFlagBit) != 0; }
    uint32_t refCount() const { return mCountWord & kCountMask; }
    uint32_t countWord() const { return mCountWord; }

    void addRef() { ++mCountWord; }
    void release()
    {
        --mCountWord;
        if ((mCountWord & kCountMask) == 0)
            delete this;
    }

private:
    uint32_t mCountWord = 0;
};

// Holds one reference to a RefCounter-derived object, or null.
template <class T>
class RkPtr {
public:
    RkPtr() = default;
    RkPtr(std::nullptr_t) {}
    RkPtr(T* p) : mPtr(p) { if (mPtr) counter(mPtr)->addRef(); }
    RkPtr(const RkPtr& o) : mPtr(o.mPtr) { if (mPtr) counter(mPtr)->addRef(); }
    RkPtr(RkPtr&& o) noexcept : mPtr(o.mPtr) { o.mPtr = nullptr; }
    template <class U>
    RkPtr(const RkPtr<U>& o) : mPtr(o.get()) { if (mPtr) counter(mPtr)->addRef(); }
    ~RkPtr() { if (mPtr) counter(mPtr)->release(); }

    RkPtr& operator=(T* p)
    {
        if (p == mPtr)
            return *this;
        if (p)
            counter(p)->addRef();
        T* old = mPtr;
        mPtr = p;
        if (old)
            counter(old)->release();
        return *this;
    }
    RkPtr& operator=(const RkPtr& o) { return *this = o.mPtr; }
    RkPtr& operator=(RkPtr&& o) noexcept
    {
        if (this != &o) {
            T* old = mPtr;
            mPtr = o.mPtr;
            o.mPtr = nullptr;
            if (old)
                counter(old)->release();
        }
        return *this;
    }
    RkPtr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

    T* get() const { return mPtr; }
    T* operator->() const { return mPtr; }
    T& operator*() const { return *mPtr; }
    explicit operator bool() const { return mPtr != nullptr; }

    friend bool operator==(const RkPtr& a, const RkPtr& b) { return a.mPtr == b.mPtr; }
    friend bool operator==(const RkPtr& a, std::nullptr_t) { return a.mPtr == nullptr; }
    friend bool operator==(const RkPtr& a, const T* b) { return a.mPtr == b; }

private:
    static RefCounter* counter(T* p) { return static_cast<RefCounter*>(p); }
    T* mPtr = nullptr;
};
