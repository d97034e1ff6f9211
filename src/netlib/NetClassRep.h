#pragma once
// Class registration: every network class registers by name before main; initialize()
// numbers the event classes of each group, and those numbers are the ids on the wire.

#include "netlib/Object.h"
#include "netlib/Types.h"

namespace TNL {

enum NetClassType {
    NetClassTypeNone = -1,
    NetClassTypeObject = 0,
    NetClassTypeDataBlock = 1,
    NetClassTypeEvent = 2,
    NetClassTypeCount = 3,
};

enum NetClassGroup {
    NetClassGroupGame = 0,
    NetClassGroupCommunity = 1,
    NetClassGroupMaster = 2,
    NetClassGroupUnused2 = 3,
    NetClassGroupCount = 4,
    NetClassGroupInvalid = NetClassGroupCount,
};

enum NetClassMask {
    NetClassGroupGameMask = 1 << NetClassGroupGame,
    NetClassGroupCommunityMask = 1 << NetClassGroupCommunity,
    NetClassGroupMasterMask = 1 << NetClassGroupMaster,
    NetClassGroupUnused2Mask = 1 << NetClassGroupUnused2,
    NetClassGroupAllMask = (1 << NetClassGroupCount) - 1,
};

class NetClassRep {
public:
    NetClassRep(const char* name, U32 groupMask, NetClassType type, S32 version);
    virtual ~NetClassRep();
    NetClassRep(const NetClassRep&) = delete;
    NetClassRep& operator=(const NetClassRep&) = delete;

    virtual Object* create() const = 0;

    const char* getClassName() const { return mClassName; }
    U32 getClassGroupMask() const { return mClassGroupMask; }
    NetClassType getClassType() const { return mClassType; }
    S32 getClassVersion() const { return mClassVersion; }
    bool isInGroup(U32 group) const { return group < NetClassGroupCount && (mClassGroupMask & (1u << group)); }
    U32 getClassId(U32 group) const { return group < NetClassGroupCount ? mClassId[group] : 0; }

    // Numbers the classes; later calls do nothing.
    static void initialize();
    static bool isInitialized();
    static U32 getNetClassCount(U32 group, U32 type);
    // ceil(log2(count + 1)) for the group and type.
    static U32 getNetClassBitSize(U32 group, U32 type);
    static NetClassRep* getClass(U32 group, U32 type, U32 index);
    // Null when the id is out of range.
    static Object* create(U32 group, U32 type, U32 id);
    // True when count is the whole set, or 0 < count < total and the class at count has
    // another version than the one before it.
    static bool isVersionBorderCount(U32 group, U32 type, U32 count);
    // 0xFFFFFFFF for the game group, 0 for the others.
    static U32 getClassGroupCRC(U32 group);
    static NetClassRep* findClass(const char* name);

    // The numbering order: by version, then by name in byte order.
    static void sortClassList(Vector<NetClassRep*>& list);

private:
    U32 mClassGroupMask;
    S32 mClassVersion;
    NetClassType mClassType;
    U32 mClassId[NetClassGroupCount] = {0, 0, 0, 0};
    char* mClassName;
    NetClassRep* mNextClass = nullptr;
};

template <class T> class NetClassRepInstance : public NetClassRep {
public:
    NetClassRepInstance(const char* name, U32 groupMask, NetClassType type, S32 version)
        : NetClassRep(name, groupMask, type, version)
    {
    }
    Object* create() const override { return new T; }
};

class NetConnection;

// The list of connection classes and whether a remote host may ask for each by name.
class NetConnectionRep {
public:
    NetConnectionRep(NetClassRep* classRep, bool canRemoteCreate);
    ~NetConnectionRep();
    NetConnectionRep(const NetConnectionRep&) = delete;
    NetConnectionRep& operator=(const NetConnectionRep&) = delete;

    // Only a remote-creatable class of that name; null otherwise.
    static NetConnection* create(const char* name);
    static bool isRemoteCreatable(const char* name);

private:
    static NetConnectionRep* firstRep();
    NetClassRep* mClassRep;
    bool mCanRemoteCreate;
    NetConnectionRep* mNext = nullptr;
};

} // namespace TNL

#define TNL_DECLARE_CLASS(className)                                                                                   \
    static TNL::NetClassRepInstance<className> dynClassRep;                                                           \
    TNL::NetClassRep* getClassRep() const override

#define TNL_IMPLEMENT_CLASS(className)                                                                                 \
    TNL::NetClassRep* className::getClassRep() const { return &className::dynClassRep; }                             \
    TNL::NetClassRepInstance<className> className::dynClassRep(#className, 0, TNL::NetClassTypeNone, 0)

#define TNL_IMPLEMENT_NETEVENT(className, groupMask, version)                                                          \
    TNL::NetClassRep* className::getClassRep() const { return &className::dynClassRep; }                             \
    TNL::NetClassRepInstance<className> className::dynClassRep(#className, groupMask, TNL::NetClassTypeEvent, version)

#define TNL_DECLARE_NETCONNECTION(className)                                                                           \
    TNL_DECLARE_CLASS(className);                                                                                      \
    TNL::NetClassGroup getNetClassGroup() override

#define TNL_IMPLEMENT_NETCONNECTION(className, classGroup, canRemoteCreate)                                            \
    TNL::NetClassRep* className::getClassRep() const { return &className::dynClassRep; }                             \
    TNL::NetClassRepInstance<className> className::dynClassRep(#className, 0, TNL::NetClassTypeNone, 0);             \
    TNL::NetClassGroup className::getNetClassGroup() { return classGroup; }                                           \
    static TNL::NetConnectionRep g##className##ConnectionRep(&className::dynClassRep, canRemoteCreate)
