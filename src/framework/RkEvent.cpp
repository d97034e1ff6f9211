/*
 * Keeps an event's listener list and a listener's event list as mirror images, so that whichever
 * side is destroyed first can remove itself from the other.
 */
#include "framework/RkEvent.h"

#include <algorithm>

namespace {

template <class T>
void Erase(std::vector<T*>& v, T* p)
{
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

template <class T>
bool Contains(const std::vector<T*>& v, T* p)
{
    return std::find(v.begin(), v.end(), p) != v.end();
}

} // namespace

RkEvent::~RkEvent()
{
    for (RkEventListener* l : mListeners)
        Erase(l->mEvents, this);
}

void RkEvent::subscribe(RkEventListener* listener)
{
    if (!listener || Contains(mListeners, listener))
        return;
    mListeners.push_back(listener);
    listener->mEvents.push_back(this);
}

void RkEvent::unsubscribe(RkEventListener* listener)
{
    if (!listener)
        return;
    Erase(mListeners, listener);
    Erase(listener->mEvents, this);
}

void RkEvent::fire()
{
    // onEvent may change mListeners, which would invalidate iterators over it, so the loop walks a
    // copy.
    std::vector<RkEventListener*> snapshot = mListeners;
    for (RkEventListener* l : snapshot)
        if (Contains(mListeners, l))
            l->onEvent(this);
}

RkEventListener::~RkEventListener()
{
    // Copied because unsubscribe erases from mEvents during the loop.
    std::vector<RkEvent*> events = mEvents;
    for (RkEvent* e : events)
        e->unsubscribe(this);
}
