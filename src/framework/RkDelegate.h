/*
 * Lets code hold and call a member function without knowing the class it belongs to. Callers keep
 * an RkPtr to an abstract base chosen by the argument types, and a derived template stores the
 * object and member pointer and makes the call. The MakeDelegate functions deduce those types and
 * return the first reference.
 */
#pragma once

#include "framework/RefCounter.h"

// Reference-counted callbacks binding an object and one of its member functions.
// The bound object is neither owned nor counted: it must outlive the delegate's last use.

class RkDelegate : public RefCounter {
public:
    virtual void invoke() = 0;
};

template <class T>
class RkDelegateImpl : public RkDelegate {
public:
    using Member = void (T::*)();
    RkDelegateImpl(T* object, Member member) : mObject(object), mMember(member) {}
    // Neither pointer is checked, so both must be non-null when invoked.
    void invoke() override { (mObject->*mMember)(); }

private:
    T* mObject;
    Member mMember;
};

template <class A>
class RkDelegate1 : public RefCounter {
public:
    virtual void invoke(A a) = 0;
};

template <class T, class A>
class RkDelegateImpl1 : public RkDelegate1<A> {
public:
    using Member = void (T::*)(A);
    RkDelegateImpl1(T* object, Member member) : mObject(object), mMember(member) {}
    void invoke(A a) override { (mObject->*mMember)(a); }

private:
    T* mObject;
    Member mMember;
};

template <class A, class B, class C>
class RkDelegate3 : public RefCounter {
public:
    virtual void invoke(A a, B b, C c) = 0;
};

template <class T, class A, class B, class C>
class RkDelegateImpl3 : public RkDelegate3<A, B, C> {
public:
    using Member = void (T::*)(A, B, C);
    RkDelegateImpl3(T* object, Member member) : mObject(object), mMember(member) {}
    void invoke(A a, B b, C c) override { (mObject->*mMember)(a, b, c); }

private:
    T* mObject;
    Member mMember;
};

// Shorthands: MakeDelegate(this, &ScrnLobby::onWaitTimeout) and so on.
template <class T>
RkPtr<RkDelegate> MakeDelegate(T* object, void (T::*member)())
{
    // A new delegate has a count of 0; the RkPtr raises it to 1, and the last release deletes it
    // through RefCounter's virtual destructor.
    return RkPtr<RkDelegate>(new RkDelegateImpl<T>(object, member));
}

template <class T, class A>
RkPtr<RkDelegate1<A>> MakeDelegate1(T* object, void (T::*member)(A))
{
    // The argument type is taken exactly from the member's signature, so a reference parameter
    // stays a reference through invoke.
    return RkPtr<RkDelegate1<A>>(new RkDelegateImpl1<T, A>(object, member));
}

template <class T, class A, class B, class C>
RkPtr<RkDelegate3<A, B, C>> MakeDelegate3(T* object, void (T::*member)(A, B, C))
{
    return RkPtr<RkDelegate3<A, B, C>>(new RkDelegateImpl3<T, A, B, C>(object, member));
}
