/*
 * Keeps two linked lists, one of class registrations and one of connection registrations, which
 * constructors join and destructors leave. initialize() sorts the classes into one table per group
 * and type, and a class's position in its table becomes its id there. Counts, bit sizes and
 * lookups by id rest on those tables, so they find nothing until initialize() has run; findClass
 * and isRemoteCreatable walk the lists and work before it.
 */
#include "netlib/NetClassRep.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace TNL {

namespace {
// Constant-initialized list heads: registrations may run in any order before main.
constinit NetClassRep* gClassList = nullptr;
constinit NetConnectionRep* gConnectionList = nullptr;
constinit bool gInitialized = false;
constinit U32 gClassBitSize[NetClassGroupCount][NetClassTypeCount] = {};

// Never destroyed: registrations built before it was first used are destroyed after it.
struct ClassTable {
    Vector<NetClassRep*> lists[NetClassGroupCount][NetClassTypeCount];
};
Vector<NetClassRep*>& classTable(U32 group, U32 type)
{
    static ClassTable* table = new ClassTable;
    return table->lists[group][type];
}

char* copyName(const char* name)
{
    // The registration owns this copy, so the caller's string need not outlive it; the destructor
    // releases it with free to match malloc.
    size_t n = std::strlen(name) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    std::memcpy(c, name, n);
    return c;
}
} // namespace

NetClassRep::NetClassRep(const char* name, U32 groupMask, NetClassType type, S32 version)
    : mClassGroupMask(groupMask), mClassVersion(version), mClassType(type), mClassName(copyName(name ? name : ""))
{
    mNextClass = gClassList;
    gClassList = this;
}

NetClassRep::~NetClassRep()
{
    for (NetClassRep** p = &gClassList; *p; p = &(*p)->mNextClass) {
        if (*p == this) {
            *p = mNextClass;
            break;
        }
    }
    // Classes of type None (-1) are in no table, and this check keeps -1 from being used as an
    // index.
    if (gInitialized && mClassType >= 0 && mClassType < NetClassTypeCount) {
        for (U32 g = 0; g < NetClassGroupCount; ++g) {
            Vector<NetClassRep*>& t = classTable(g, U32(mClassType));
            t.erase(std::remove(t.begin(), t.end(), this), t.end());
        }
    }
    std::free(mClassName);
}

void NetClassRep::sortClassList(Vector<NetClassRep*>& list)
{
    std::sort(list.begin(), list.end(), [](const NetClassRep* a, const NetClassRep* b) {
        if (a->mClassVersion != b->mClassVersion)
            return a->mClassVersion < b->mClassVersion;
        return std::strcmp(a->mClassName, b->mClassName) < 0;
    });
}

// The library's own ghost-connection calls live in GhostConnection.cpp; referencing it here
// keeps the linker from dropping their registrations.
void linkGhostConnectionCalls();

void NetClassRep::initialize()
{
    // A class registered after the first run stays out of the tables and keeps id 0.
    if (gInitialized)
        return;
    linkGhostConnectionCalls();
    for (U32 group = 0; group < NetClassGroupCount; ++group) {
        for (U32 type = 0; type < NetClassTypeCount; ++type) {
            Vector<NetClassRep*>& table = classTable(group, type);
            table.clear();
            // A class in several groups gets an id in each; it has only one type, so one id slot
            // per group is enough.
            for (NetClassRep* r = gClassList; r; r = r->mNextClass)
                if (r->mClassType == NetClassType(type) && r->isInGroup(group))
                    table.push_back(r);
            // List order follows construction order, which can differ between programs; sorting
            // bases the ids on version and name instead.
            sortClassList(table);
            for (S32 i = 0; i < table.size(); ++i)
                table[i]->mClassId[group] = U32(i);
            // Four classes give getNextBinLog2(5), so 3 bits; three classes give 2, and an empty
            // table gives 0.
            gClassBitSize[group][type] = getNextBinLog2(U32(table.size()) + 1);
        }
    }
    gInitialized = true;
}

bool NetClassRep::isInitialized()
{
    return gInitialized;
}

U32 NetClassRep::getNetClassCount(U32 group, U32 type)
{
    if (group >= NetClassGroupCount || type >= NetClassTypeCount)
        return 0;
    return U32(classTable(group, type).size());
}

U32 NetClassRep::getNetClassBitSize(U32 group, U32 type)
{
    if (group >= NetClassGroupCount || type >= NetClassTypeCount)
        return 0;
    return gClassBitSize[group][type];
}

NetClassRep* NetClassRep::getClass(U32 group, U32 type, U32 index)
{
    // Also catches a bad group or type, for which the count is 0.
    if (index >= getNetClassCount(group, type))
        return nullptr;
    return classTable(group, type)[S32(index)];
}

Object* NetClassRep::create(U32 group, U32 type, U32 id)
{
    NetClassRep* r = getClass(group, type, id);
    return r ? r->create() : nullptr;
}

bool NetClassRep::isVersionBorderCount(U32 group, U32 type, U32 count)
{
    U32 total = getNetClassCount(group, type);
    // With versions 0, 0, 1 the borders are 2 and 3, while 1 would split version 0. An empty table
    // accepts 0 here.
    if (count == total)
        return true;
    if (count == 0 || count > total)
        return false;
    Vector<NetClassRep*>& t = classTable(group, type);
    return t[S32(count)]->mClassVersion != t[S32(count - 1)]->mClassVersion;
}

U32 NetClassRep::getClassGroupCRC(U32 group)
{
    return group == NetClassGroupGame ? 0xFFFFFFFFu : 0u;
}

NetClassRep* NetClassRep::findClass(const char* name)
{
    // Newest registration first, so that one wins if a name occurs twice; name must not be null.
    for (NetClassRep* r = gClassList; r; r = r->mNextClass)
        if (std::strcmp(r->mClassName, name) == 0)
            return r;
    return nullptr;
}

NetConnectionRep::NetConnectionRep(NetClassRep* classRep, bool canRemoteCreate)
    : mClassRep(classRep), mCanRemoteCreate(canRemoteCreate)
{
    mNext = gConnectionList;
    gConnectionList = this;
}

NetConnectionRep::~NetConnectionRep()
{
    for (NetConnectionRep** p = &gConnectionList; *p; p = &(*p)->mNext) {
        if (*p == this) {
            *p = mNext;
            break;
        }
    }
}

// Lets NetConnectionRep::create, defined in NetConnection.cpp, reach the list head, which is local
// to this file.
NetConnectionRep* NetConnectionRep::firstRep()
{
    return gConnectionList;
}

bool NetConnectionRep::isRemoteCreatable(const char* name)
{
    for (NetConnectionRep* r = gConnectionList; r; r = r->mNext)
        if (r->mCanRemoteCreate && std::strcmp(r->mClassRep->getClassName(), name) == 0)
            return true;
    return false;
}

} // namespace TNL
