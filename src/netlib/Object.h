#pragma once
// Counted objects with weak references: Object, RefPtr (counted) and SafePtr (weak).
// Not thread-safe: the library and the program use them on one thread.

#include "netlib/Types.h"

namespace TNL {

class NetClassRep;
class Object;

// One weak reference; Object keeps an intrusive list of these and nulls them when it dies.
class SafePtrBase {
public:
    constexpr SafePtrBase() = default;

protected:
    void link(Object* obj);
    void unlink();
    Object* mObject = nullptr;

private:
    friend class Object;
    SafePtrBase* mPrevWeak = nullptr;
    SafePtrBase* mNextWeak = nullptr;
};

class Object {
public:
    Object() = default;
    // A copy is a new object: it has no references of its own yet.
    Object(const Object&) {}
    Object& operator=(const Object&) { return *this; }
    // Deleting an object that was never counted is allowed; weak references then read null.
    virtual ~Object();

    void incRef() const { ++mRefCount; }
    void decRef() const
    {
        if (--mRefCount == 0)
            const_cast<Object*>(this)->destroySelf();
    }
    U32 getRefCount() const { return mRefCount; }

    virtual void destroySelf() { delete this; }

    // Null when the class is not registered.
    virtual NetClassRep* getClassRep() const { return nullptr; }
    const char* getClassName() const;
    U32 getClassId(U32 classGroup) const;

private:
    friend class SafePtrBase;
    mutable U32 mRefCount = 0;
    SafePtrBase* mFirstWeak = nullptr;
};

inline void SafePtrBase::link(Object* obj)
{
    mObject = obj;
    if (!obj)
        return;
    mPrevWeak = nullptr;
    mNextWeak = obj->mFirstWeak;
    if (mNextWeak)
        mNextWeak->mPrevWeak = this;
    obj->mFirstWeak = this;
}

inline void SafePtrBase::unlink()
{
    if (!mObject)
        return;
    if (mPrevWeak)
        mPrevWeak->mNextWeak = mNextWeak;
    else
        mObject->mFirstWeak = mNextWeak;
    if (mNextWeak)
        mNextWeak->mPrevWeak = mPrevWeak;
    mPrevWeak = mNextWeak = nullptr;
    mObject = nullptr;
}

inline Object::~Object()
{
    SafePtrBase* p = mFirstWeak;
    while (p) {
        SafePtrBase* next = p->mNextWeak;
        p->mObject = nullptr;
        p->mPrevWeak = p->mNextWeak = nullptr;
        p = next;
    }
    mFirstWeak = nullptr;
}

// A counted reference.
template <class T> class RefPtr {
public:
    constexpr RefPtr() = default;
    RefPtr(T* p) { assign(p); }
    RefPtr(const RefPtr& o) { assign(o.mObject); }
    template <class U> RefPtr(const RefPtr<U>& o) { assign(o.getPointer()); }
    ~RefPtr()
    {
        T* old = mObject;
        mObject = nullptr;
        if (old)
            old->decRef();
    }

    RefPtr& operator=(T* p)
    {
        assign(p);
        return *this;
    }
    RefPtr& operator=(const RefPtr& o)
    {
        assign(o.mObject);
        return *this;
    }
    template <class U> RefPtr& operator=(const RefPtr<U>& o)
    {
        assign(o.getPointer());
        return *this;
    }

    bool isNull() const { return mObject == nullptr; }
    bool isValid() const { return mObject != nullptr; }
    T* operator->() const { return mObject; }
    T& operator*() const { return *mObject; }
    operator T*() const { return mObject; }
    T* getPointer() const { return mObject; }

private:
    // Take the new reference and store it before releasing the old one: the old object's
    // destructor may read this pointer again.
    void assign(T* p)
    {
        if (p)
            p->incRef();
        T* old = mObject;
        mObject = p;
        if (old)
            old->decRef();
    }
    T* mObject = nullptr;
};

// A weak reference: reads null once the object is destroyed.
template <class T> class SafePtr : public SafePtrBase {
public:
    constexpr SafePtr() = default;
    SafePtr(T* p) { link(p); }
    SafePtr(const SafePtr& o) : SafePtrBase() { link(o.getPointer()); }
    template <class U> SafePtr(const SafePtr<U>& o) { link(static_cast<T*>(o.getPointer())); }
    ~SafePtr() { unlink(); }

    SafePtr& operator=(T* p)
    {
        if (p != getPointer()) {
            unlink();
            link(p);
        }
        return *this;
    }
    SafePtr& operator=(const SafePtr& o) { return *this = o.getPointer(); }

    bool isNull() const { return mObject == nullptr; }
    bool isValid() const { return mObject != nullptr; }
    T* operator->() const { return getPointer(); }
    T& operator*() const { return *getPointer(); }
    operator T*() const { return getPointer(); }
    T* getPointer() const { return static_cast<T*>(mObject); }
};

} // namespace TNL
