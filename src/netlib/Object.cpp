/*
 * Answers class queries through the virtual getClassRep(), falling back to an empty name or an
 * all-ones id when it returns null.
 */
#include "netlib/Object.h"

#include "netlib/NetClassRep.h"

namespace TNL {

const char* Object::getClassName() const
{
    NetClassRep* r = getClassRep();
    return r ? r->getClassName() : "";
}

U32 Object::getClassId(U32 classGroup) const
{
    NetClassRep* r = getClassRep();
    return r ? r->getClassId(classGroup) : 0xFFFFFFFFu;
}

} // namespace TNL
