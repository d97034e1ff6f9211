#pragma once

#include <stdexcept>

// Intrusive doubly linked list. T is the link type: a plain pointer to the item
// (RkListItem<GameEvent*>) or a counted one (RkListItem<RkPtr<TickListener>>), in which
// case the links themselves keep the listed items alive. The list never deletes an item.
// Main thread only.

template <class T>
class RkList;

template <class T>
class RkListItem {
public:
    RkListItem() = default;
    // Links belong to one list position; a copied item starts unlinked.
    RkListItem(const RkListItem&) {}
    RkListItem& operator=(const RkListItem&) { return *this; }

    RkList<T>* owner() const { return mOwner; }
    const T& previous() const { return mPrevious; }
    const T& next() const { return mNext; }

private:
    friend class RkList<T>;
    RkList<T>* mOwner = nullptr;
    T mPrevious{};
    T mNext{};
};

template <class T>
class RkList {
public:
    RkList() = default;
    RkList(const RkList&) = delete;
    RkList& operator=(const RkList&) = delete;
    ~RkList() { clear(); }

    const T& head() const { return mHead; }
    const T& tail() const { return mTail; }
    bool empty() const { return !mHead; }

    void pushFront(T item)
    {
        checkFree(item);
        item->mNext = mHead;
        item->mPrevious = T{};
        if (mHead)
            mHead->mPrevious = item;
        else
            mTail = item;
        mHead = item;
        item->mOwner = this;
    }

    // With after null this is pushFront; otherwise the item goes right behind after.
    void insertAfter(T item, T after)
    {
        if (!after) {
            pushFront(item);
            return;
        }
        checkFree(item);
        if (after->mOwner != this)
            throw std::invalid_argument("RkList::insertAfter: neighbour is not in this list");
        T next = after->mNext;
        item->mPrevious = after;
        item->mNext = next;
        if (next)
            next->mPrevious = item;
        else
            mTail = item;
        after->mNext = item;
        item->mOwner = this;
    }

    // The item is held by the by-value parameter while its counted links are cleared.
    T unlink(T item)
    {
        if (!item)
            return T{};
        if (item->mOwner != this)
            throw std::invalid_argument("RkList::unlink: item is not in this list");
        T prev = item->mPrevious;
        T next = item->mNext;
        if (prev)
            prev->mNext = next;
        else
            mHead = next;
        if (next)
            next->mPrevious = prev;
        else
            mTail = prev;
        item->mPrevious = T{};
        item->mNext = T{};
        item->mOwner = nullptr;
        return item;
    }

    T popFront()
    {
        if (!mHead)
            return T{};
        return unlink(mHead);
    }

    void clear()
    {
        while (mHead)
            unlink(mHead);
    }

private:
    static void checkFree(const T& item)
    {
        if (!item)
            throw std::invalid_argument("RkList: null item");
        if (item->mOwner)
            throw std::invalid_argument("RkList: item is already in a list");
    }

    T mHead{};
    T mTail{};
};
