/*
 * Turns a method call into a posted event and, at the receiver, back into a method call. The
 * macro-generated sender fills the tuple of a FunctorDecl and posts an RPCEvent; pack() and
 * unpack() run that tuple through the codecs, and process() checks the connection's class before
 * it calls the handler. The codecs add no type tags, so both ends need the same argument list and
 * matching codecs. The arguments must be set before pack() and unpacked before process().
 */
#pragma once
// Remote calls: an event class per call holding the arguments, written and read in order
// through each argument type's codec, dispatched to the receiving connection's handler.
//
// Codecs are picked by exact type through TNL::Codec<T>. The library supplies bool, the
// 8/16/32-bit integers, F32, StringPtr, ByteBufferPtr, IPAddress and Vector<T>; an enum
// without its own codec travels as 32 bits; a class with members write(BitStream*) const and
// read(BitStream*) uses them. Program types plug in by specializing TNL::Codec<T> after
// including this header:
//     template <> struct TNL::Codec<PlayerState> {
//         static void write(TNL::BitStream& s, const PlayerState& v);
//         static void read(TNL::BitStream& s, PlayerState* v);
//     };

#include "netlib/Address.h"
#include "netlib/BitStream.h"
#include "netlib/ByteBuffer.h"
#include "netlib/EventConnection.h"
#include "netlib/NetClassRep.h"
#include "netlib/NetEvent.h"
#include "netlib/StringPtr.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace TNL {

// The fallback for types without a specialization. The branch is picked at compile time, so each
// assertion is tested only for the types that reach it, and an unsupported argument type stops the
// build instead of sending something unreadable.
template <class T, class Enable = void> struct Codec {
    static void write(BitStream& s, const T& v)
    {
        if constexpr (std::is_enum_v<T>) {
            static_assert(sizeof(T) == 4, "an enum without its own codec travels as 32 bits");
            // A negative enumerator survives the trip: -1 goes out as 0xFFFFFFFF, and the cast in
            // read() turns it back into -1.
            s.writeInt(U32(v), 32);
        } else {
            static_assert(requires(const T& t, BitStream* b) { t.write(b); }, "no codec for this argument type");
            v.write(&s);
        }
    }
    static void read(BitStream& s, T* v)
    {
        if constexpr (std::is_enum_v<T>) {
            *v = T(s.readInt(32));
        } else {
            static_assert(requires(T& t, BitStream* b) { t.read(b); }, "no codec for this argument type");
            v->read(&s);
        }
    }
};

template <> struct Codec<bool> {
    static void write(BitStream& s, const bool& v) { s.writeFlag(v); }
    static void read(BitStream& s, bool* v) { *v = s.readFlag(); }
};

// Plain integers and F32: their own size, little-endian.
template <class T> struct ScalarCodec {
    static void write(BitStream& s, const T& v) { s.write(v); }
    static void read(BitStream& s, T* v) { s.read(v); }
};
// Codecs match the exact type, so each scalar needs its own entry and inherits both functions. A
// type that is not listed, such as U64, falls to the primary template and fails to compile unless
// it gets a specialization.
template <> struct Codec<U8> : ScalarCodec<U8> {};
template <> struct Codec<S8> : ScalarCodec<S8> {};
template <> struct Codec<U16> : ScalarCodec<U16> {};
template <> struct Codec<S16> : ScalarCodec<S16> {};
template <> struct Codec<U32> : ScalarCodec<U32> {};
template <> struct Codec<S32> : ScalarCodec<S32> {};
template <> struct Codec<F32> : ScalarCodec<F32> {};

// read() stores a non-null StringPtr even when the sender's was null, so a handler can't use
// isNull() to tell a missing string from an empty one.
template <> struct Codec<StringPtr> {
    static void write(BitStream& s, const StringPtr& v) { s.writeString(v.getString(), 255); }
    static void read(BitStream& s, StringPtr* v)
    {
        // One byte more than the 255 passed to writeString(), for the terminating zero. Change the
        // two sizes together.
        char buf[256];
        s.readString(buf);
        *v = StringPtr(buf);
    }
};

template <> struct Codec<ByteBufferPtr> {
    static void write(BitStream& s, const ByteBufferPtr& v) { s.write(v.getPointer()); }
    static void read(BitStream& s, ByteBufferPtr* v) { *v = s.readByteBuffer(); }
};

// netNum goes first, then port. Nothing in the stream marks the fields, so read() must keep the
// same order.
template <> struct Codec<IPAddress> {
    static void write(BitStream& s, const IPAddress& v)
    {
        s.write(v.netNum);
        s.write(v.port);
    }
    static void read(BitStream& s, IPAddress* v)
    {
        s.read(&v->netNum);
        s.read(&v->port);
    }
};

// An 8-bit count, then the items. More than 255 items is refused (error, nothing written).
template <class T> struct Codec<Vector<T>> {
    static void write(BitStream& s, const Vector<T>& v)
    {
        // The count below has eight bits and can't hold 256. Testing before the first write keeps
        // a refused vector from leaving a count without its items.
        if (v.size() > 255) {
            s.setError();
            return;
        }
        // Three U16 items become the count 3 followed by three values from Codec<U16>. In a vector
        // of vectors, each inner one carries its own count.
        s.writeInt(U32(v.size()), 8);
        for (S32 i = 0; i < v.size(); ++i)
            Codec<T>::write(s, v[i]);
    }
    static void read(BitStream& s, Vector<T>* v)
    {
        U32 count = s.readInt(8);
        // Emptying first makes setSize() build fresh items. If the stream fails partway, the
        // vector still has count items, and those not reached hold default values instead of
        // leftovers from an earlier read.
        v->clear();
        v->setSize(S32(count));
        for (U32 i = 0; i < count && s.isValid(); ++i)
            Codec<T>::read(s, &(*v)[S32(i)]);
    }
};

// Hides the argument types of a call, so RPCEvent can pack and unpack it without knowing the
// signature. dispatch() takes a void pointer, which leaves the caller responsible for passing an
// object of the right class.
class Functor {
public:
    virtual ~Functor() = default;
    virtual void write(BitStream& stream) = 0;
    virtual void read(BitStream& stream) = 0;
    virtual void dispatch(void* object) = 0;
};

template <class F> class FunctorDecl;

// The argument slots of one remote call, in declaration order.
template <class T, class... A> class FunctorDecl<void (T::*)(A...)> : public Functor {
public:
    typedef void (T::*FuncPtr)(A...);
    explicit FunctorDecl(FuncPtr func) : mFunc(func) {}

    // Replaces the whole tuple. Slot types are decayed, so an argument declared as const
    // StringPtr& is stored as a StringPtr of its own and stays valid after the sender returns. A
    // raw pointer argument would be stored as just the pointer.
    template <class... B> void set(B&&... args) { mArgs = std::tuple<std::decay_t<A>...>(std::forward<B>(args)...); }
    void write(BitStream& stream) override
    {
        // The comma fold runs left to right, so for (U32 id, F32 x) the id is written first, then
        // x. decltype(a) is a reference here and must be decayed to find the codec.
        std::apply([&stream](auto&... a) { (Codec<std::decay_t<decltype(a)>>::write(stream, a), ...); }, mArgs);
    }
    void read(BitStream& stream) override
    {
        // The same fold as in write(), so values are met in the order they were sent. Each codec
        // gets the slot's address and overwrites it in place.
        std::apply([&stream](auto&... a) { (Codec<std::decay_t<decltype(a)>>::read(stream, &a), ...); }, mArgs);
    }
    // A virtual call through the member pointer, so the receiver's override runs.
    void dispatch(void* object) override
    {
        // Only a pointer that was a T* before it became void* may come back this way. With
        // multiple inheritance the address of another base can differ, and the call would then run
        // with a wrong this.
        T* target = static_cast<T*>(object);
        // The slots are passed as lvalues: a by-value parameter gets a copy, while a reference
        // parameter binds to the slot itself and is valid only as long as the event lives.
        std::apply([&](auto&... a) { (target->*mFunc)(a...); }, mArgs);
    }

    // The tuple's default constructor gives integers the value 0 until set() or read() runs. A
    // receiving event is built without arguments, so each slot type must be default-constructible.
    std::tuple<std::decay_t<A>...> mArgs;

private:
    FuncPtr mFunc;
};

// The values are taken from NetEvent so that RPCEvent's constructor can cast them straight to the
// base class's type.
enum RPCGuaranteeType {
    RPCGuaranteedOrdered = NetEvent::GuaranteedOrdered,
    RPCGuaranteed = NetEvent::Guaranteed,
    RPCUnguaranteed = NetEvent::Unguaranteed,
};

// Tied to NetEvent's direction values in the same way, since the constructor casts these too.
enum RPCDirection {
    RPCDirAny = NetEvent::DirAny,
    RPCDirServerToClient = NetEvent::DirServerToClient,
    RPCDirClientToServer = NetEvent::DirClientToServer,
};

// Connects the event interface to a Functor. The generated subclass holds the FunctorDecl as a
// member and points mFunctor at it, so the two share one lifetime and nothing is freed here.
class RPCEvent : public NetEvent {
public:
    RPCEvent(int guarantee, int direction) : NetEvent(GuaranteeType(guarantee), EventDirection(direction)) {}

    void pack(EventConnection*, BitStream* bstream) override { mFunctor->write(*bstream); }
    void unpack(EventConnection*, BitStream* bstream) override { mFunctor->read(*bstream); }
    // Dropped without a message when the connection is not of the declaring class.
    void process(EventConnection* ps) override
    {
        if (checkClassType(ps))
            dispatchTo(ps);
    }
    virtual bool checkClassType(Object* object) = 0;

protected:
    // Called by process() after checkClassType() has accepted the object. The generated version
    // repeats the dynamic_cast because dispatch() needs the className address, which may differ
    // from the Object address.
    virtual void dispatchTo(Object* object) = 0;
    // Not owned. A subclass must set it in its constructor, because pack() and unpack()
    // dereference it directly.
    Functor* mFunctor = nullptr;
};

} // namespace TNL

// Declares the sender, a builder that returns the event unposted, the handler ending in _remote,
// and a local round trip ending in _test. args is a complete parameter list with its parentheses.
#define TNL_DECLARE_RPC(name, args)                                                                                    \
    virtual void name args;                                                                                            \
    virtual TNL::NetEvent* name##_construct args;                                                                     \
    virtual void name##_remote args;                                                                                   \
    void name##_test args

// Replaces just the handler in a subclass. The inherited sender still posts the base class's
// event, whose member pointer reaches this override through the virtual call.
#define TNL_DECLARE_RPC_OVERRIDE(name, args) void name##_remote args override

// Opens the definition of such an override; the body follows the macro. No further event class is
// generated, so the parameter list must match the base declaration.
#define TNL_IMPLEMENT_RPC_OVERRIDE(className, name, args) void className::name##_remote args

// Ends with an open function header, so the block written after the macro becomes the handler's
// body. argNames repeats the parameter names in parentheses and in order: args (U32 id, StringPtr
// text) needs (id, text), which expands to set(id, text). The _construct form returns the event
// without taking a reference. The _test form holds it in a RefPtr, packs it, and rewinds to bit 0
// before unpacking, since reading would otherwise start after the data just written.
#define TNL_IMPLEMENT_RPC(className, name, args, argNames, groupMask, guaranteeType, eventDirection, rpcVersion)        \
    class RPC_##className##_##name : public TNL::RPCEvent {                                                            \
    public:                                                                                                            \
        TNL::FunctorDecl<decltype(&className::name##_remote)> mFunctorDecl;                                           \
        RPC_##className##_##name()                                                                                     \
            : TNL::RPCEvent(guaranteeType, eventDirection), mFunctorDecl(&className::name##_remote)                    \
        {                                                                                                              \
            mFunctor = &mFunctorDecl;                                                                                  \
        }                                                                                                              \
        TNL_DECLARE_CLASS(RPC_##className##_##name);                                                                   \
        bool checkClassType(TNL::Object* object) override { return dynamic_cast<className*>(object) != nullptr; }     \
                                                                                                                       \
    protected:                                                                                                         \
        void dispatchTo(TNL::Object* object) override                                                                  \
        {                                                                                                              \
            mFunctorDecl.dispatch(static_cast<void*>(dynamic_cast<className*>(object)));                             \
        }                                                                                                              \
    };                                                                                                                 \
    TNL_IMPLEMENT_NETEVENT(RPC_##className##_##name, groupMask, rpcVersion);                                           \
    void className::name args                                                                                          \
    {                                                                                                                  \
        RPC_##className##_##name* theEvent = new RPC_##className##_##name;                                             \
        theEvent->mFunctorDecl.set argNames;                                                                           \
        postNetEvent(theEvent);                                                                                        \
    }                                                                                                                  \
    TNL::NetEvent* className::name##_construct args                                                                   \
    {                                                                                                                  \
        RPC_##className##_##name* theEvent = new RPC_##className##_##name;                                             \
        theEvent->mFunctorDecl.set argNames;                                                                           \
        return theEvent;                                                                                               \
    }                                                                                                                  \
    void className::name##_test args                                                                                   \
    {                                                                                                                  \
        TNL::RefPtr<RPC_##className##_##name> theEvent = new RPC_##className##_##name;                                 \
        theEvent->mFunctorDecl.set argNames;                                                                           \
        TNL::PacketStream ps;                                                                                          \
        theEvent->pack(this, &ps);                                                                                     \
        ps.setBitPosition(0);                                                                                          \
        theEvent->unpack(this, &ps);                                                                                   \
        theEvent->process(this);                                                                                       \
    }                                                                                                                  \
    void className::name##_remote args
