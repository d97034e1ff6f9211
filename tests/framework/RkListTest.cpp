/*
 * Tests an intrusive doubly linked list, whose items carry their own owner, previous and next
 * links, with two kinds of link. Raw pointers link items that live on the stack; counted pointers
 * let the list's links keep heap items alive. The raw-pointer tests walk the list with Check after
 * edits, so a link repaired in one direction but not the other shows up, and use ExpectFree to see
 * that a removed item holds no leftover links.
 */
#include "framework/RefCounter.h"
#include "framework/RkList.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

struct Item : RkListItem<Item*> {
    explicit Item(int id) : id(id) {}
    int id;
};

// Walks the list both ways and checks every link against the other direction.
std::vector<int> Check(const RkList<Item*>& list)
{
    std::vector<int> ids;
    Item* prev = nullptr;
    for (Item* i = list.head(); i; i = i->next()) {
        EXPECT_EQ(i->owner(), &list);
        EXPECT_EQ(i->previous(), prev);
        ids.push_back(i->id);
        prev = i;
    }
    // For an empty list prev is still null here, so the tail must be null too.
    EXPECT_EQ(list.tail(), prev);
    EXPECT_EQ(list.head() == nullptr, list.tail() == nullptr);
    return ids;
}

void ExpectFree(const Item& i)
{
    EXPECT_EQ(i.owner(), nullptr);
    EXPECT_EQ(i.previous(), nullptr);
    EXPECT_EQ(i.next(), nullptr);
}

} // namespace

TEST(RkList, InsertUnlinkAndPopKeepLinksConsistent)
{
    // Declared before the list, so the items are still alive when the list is destroyed.
    Item a(1), b(2), c(3), d(4);
    RkList<Item*> list;
    EXPECT_EQ(list.popFront(), nullptr);
    list.clear();
    EXPECT_EQ(list.unlink(nullptr), nullptr);

    list.insertAfter(&b, nullptr); // no neighbour: the front
    EXPECT_EQ(Check(list), (std::vector<int>{2}));
    list.pushFront(&a);
    list.insertAfter(&d, &b); // after the tail: the new tail
    list.insertAfter(&c, &b); // in the middle
    EXPECT_EQ(Check(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list.tail(), &d);

    EXPECT_EQ(list.unlink(&c), &c);
    ExpectFree(c);
    EXPECT_EQ(Check(list), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(list.unlink(&d), &d);
    EXPECT_EQ(Check(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(list.popFront(), &a);
    ExpectFree(a);
    EXPECT_EQ(list.unlink(&b), &b); // the only item
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);

    // Unlinked items go back in.
    list.pushFront(&c);
    list.insertAfter(&a, &c);
    EXPECT_EQ(Check(list), (std::vector<int>{3, 1}));
    list.clear();
    ExpectFree(a);
    ExpectFree(c);
    EXPECT_TRUE(list.empty());
}

TEST(RkList, MisuseIsAnInvalidArgument)
{
    Item a(1), b(2), stray(3);
    RkList<Item*> one, two;
    one.pushFront(&a);
    // An item has room for one list's links, so a linked item is refused both by another list and
    // by its own.
    EXPECT_THROW(two.pushFront(&a), std::invalid_argument);
    EXPECT_THROW(one.pushFront(&a), std::invalid_argument);
    EXPECT_THROW(two.unlink(&a), std::invalid_argument);
    EXPECT_THROW(two.insertAfter(&b, &a), std::invalid_argument);
    EXPECT_THROW(one.insertAfter(&b, &stray), std::invalid_argument);
    // The refused calls must fail before touching a link: a is still the one item, and b was never
    // attached.
    EXPECT_EQ(Check(one), (std::vector<int>{1}));
    ExpectFree(b);
    one.clear();
}

namespace {

struct Node : RkListItem<RkPtr<Node>>, RefCounter {
    Node(int id, int* deletions) : id(id), deletions(deletions) {}
    // Counting into the test's own variable makes the moment of deletion visible after the node is
    // gone.
    ~Node() override { ++*deletions; }
    int id;
    int* deletions;
};

} // namespace

TEST(RkList, CountedLinksKeepItemsAliveUntilUnlinked)
{
    int deleted = 0;
    RkList<RkPtr<Node>> list;
    list.pushFront(new Node(2, &deleted));
    list.pushFront(new Node(1, &deleted));
    list.insertAfter(new Node(3, &deleted), list.tail());
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(list.head()->id, 1);
    EXPECT_EQ(list.head()->next()->id, 2);
    EXPECT_EQ(list.tail()->id, 3);

    // Unlinking drops the list's references; the returned pointer is the last one.
    RkPtr<Node> middle = list.unlink(list.head()->next());
    EXPECT_EQ(middle->refCount(), 1u);
    EXPECT_EQ(deleted, 0);
    middle = nullptr;
    EXPECT_EQ(deleted, 1);

    // Dropping the result of an unlink frees the item with no dangling use.
    list.unlink(list.tail());
    // The discarded return value was a temporary holding the last reference, so node 3 died at the
    // end of the statement above.
    EXPECT_EQ(deleted, 2);
    list.clear();
    EXPECT_EQ(deleted, 3);
}
