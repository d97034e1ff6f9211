#pragma once

#include "framework/RefCounter.h"

#include <vector>

// A simple event source with listeners. Neither side owns the other; destroying either one
// removes it from the other. Main thread only.

class RkEventListener;

class RkEvent {
public:
    RkEvent() = default;
    RkEvent(const RkEvent&) = delete;
    RkEvent& operator=(const RkEvent&) = delete;
    ~RkEvent();

    void subscribe(RkEventListener* listener);
    void unsubscribe(RkEventListener* listener);
    // Calls every listener in subscription order. A listener may subscribe or unsubscribe
    // (itself or others) from inside its call: one removed meanwhile is not called.
    void fire();

    const std::vector<RkEventListener*>& listeners() const { return mListeners; }

private:
    std::vector<RkEventListener*> mListeners;
};

class RkEventListener : public virtual RefCounter {
public:
    RkEventListener() = default;
    RkEventListener(const RkEventListener&) = delete;
    RkEventListener& operator=(const RkEventListener&) = delete;
    ~RkEventListener() override;

    virtual void onEvent(RkEvent* event) = 0;

    const std::vector<RkEvent*>& events() const { return mEvents; }

private:
    friend class RkEvent;
    std::vector<RkEvent*> mEvents;
};
