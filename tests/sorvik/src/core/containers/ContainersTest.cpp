/*
 * Pins down the behaviour of pointer arrays and sets, in a plain form that only stores addresses
 * and an owning form that deletes what it drops. The plain tests use addresses inside a static int
 * table, so identity and order can be checked without allocating. The owning tests use heap
 * objects that write their id to a log in the fixture when they die. Comparing that log after an
 * operation shows which elements were deleted, and often in which order, so the tests clear it
 * between steps.
 */
#include "core/containers/OwnedPointersArray.h"
#include "core/containers/OwnedPointersSet.h"
#include "core/containers/PointersArray.h"
#include "core/containers/PointersSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Sorvik::OwnedPointersArray;
using Sorvik::OwnedPointersSet;
using Sorvik::PointersArray;
using Sorvik::PointersSet;

/** Element that records its own deletion, so ownership can be checked exactly. */
struct Tracked
{
    Tracked (std::vector<int>& log, int id)
        : deletions (log)
        , id (id)
    {
    }
    virtual ~Tracked()
    {
        deletions.push_back (id);
    }

    // Refers to the fixture's log, so an element must be destroyed before the fixture is.
    // Containers local to a test body meet this.
    std::vector<int>& deletions;
    int id;
};

struct OwningContainers : ::testing::Test
{
    std::vector<int> deleted;
    Tracked* make (int id)
    {
        // The caller takes ownership; in these tests the pointer goes straight into an owning
        // container.
        return new Tracked (deleted, id);
    }

    template <typename Container>
    void fill (Container& c, int n)
    {
        // Ids restart at 0 on each call, so filling twice gives distinct objects that share ids.
        for (int i = 0; i < n; ++i)
            c.add (make (i));
    }
};

template <typename Container>
std::vector<int> idsOf (const Container& c)
{
    std::vector<int> ids;
    for (int i = 0; i < c.getCount(); ++i)
        ids.push_back (c[i] == nullptr ? -1 : c[i]->id);
    return ids;
}

// Only the addresses matter and the values are never read. Being neighbours in one array, two
// pointers can be subtracted to compare their indices. Valid indices are 0 to 31.
int slots[32];
int* p (int i)
{
    return &slots[i];
}

TEST (Array, GrowsByHalfPlusOneAndKeepsFreeSlotsNull)
{
    struct Case
    {
        int needed, capacity;
    };

    // The growth rule, seen from an empty array whose capacity is 0.
    for (const auto& c : std::vector<Case> { { 1, 2 }, { 2, 4 }, { 3, 5 }, { 17, 26 }, { 27, 41 } })
    {
        // The new capacity is the needed size plus half of it, rounded down, plus one: 17 gives 17
        // + 8 + 1 = 26.
        PointersArray<int> array (0);
        array.setSize (c.needed);
        EXPECT_EQ (array.getCapacity(), c.capacity) << "needed " << c.needed;
    }

    PointersArray<int> array;
    EXPECT_EQ (array.getCount(), 0);
    EXPECT_EQ (array.getCapacity(), 16);

    for (int i = 0; i < 16; ++i)
        array.add (p (i));

    auto* const storageBefore = array.getRawData();
    EXPECT_EQ (array.getCapacity(), 16);
    EXPECT_EQ (array.getRawData(), storageBefore);

    array.add (p (16));
    EXPECT_EQ (array.getCapacity(), 26);

    for (int slot = 17; slot < 26; ++slot)
        EXPECT_EQ (array.getRawData()[slot], nullptr);

    // Clearing a plain array also gives up its storage, so the next add grows from 0 again and
    // lands on 2, not on the default 16.
    array.clear();
    EXPECT_EQ (array.getCapacity(), 0);
    EXPECT_EQ (array.getRawData(), nullptr);
    array.add (p (0));
    EXPECT_EQ (array.getCapacity(), 2);
}

TEST (Array, RemovalNullsVacatedSlotsAndNeverShrinks)
{
    PointersArray<int> array (4);
    for (int i = 0; i < 4; ++i)
        array.add (p (i));

    EXPECT_EQ (array.removeAt (3), p (3));
    EXPECT_EQ (array.getRawData()[3], nullptr);
    EXPECT_EQ (array.getCapacity(), 4);

    // Growing to 6 passes the capacity of 4, so this also covers new slots after a reallocation.
    // The array is now 0, 1, 2 and three nulls.
    array.setSize (array.getCount() + 3);
    ASSERT_EQ (array.getCount(), 6);
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ (array[i], nullptr);

    array.removeRange (1, 3, false); // removes 1 and 2
    EXPECT_EQ (array.getCount(), 4);
    EXPECT_EQ (array[0], p (0));
    EXPECT_EQ (array[1], nullptr);
    for (int slot = 4; slot < array.getCapacity(); ++slot)
        EXPECT_EQ (array.getRawData()[slot], nullptr);
}

TEST (Array, OccurrenceOperations)
{
    PointersArray<int> array;
    for (int i : { 1, 2, 1, 3, 1 })
        array.add (p (i));

    // The array goes from 1 2 1 3 1 to 1 2 1 3 when the last match is removed, then to 2 3 when
    // the rest go.
    EXPECT_EQ (array.countOccurrences (p (1)), 3);
    EXPECT_TRUE (array.removeLastOccurrence (p (1)));
    EXPECT_EQ (array.getCount(), 4);
    EXPECT_EQ (array[3], p (3));
    EXPECT_TRUE (array.removeAllOccurrences (p (1)));
    EXPECT_FALSE (array.removeFirstOccurrence (p (1)));
    ASSERT_EQ (array.getCount(), 2);
    EXPECT_EQ (array[0], p (2));

    // The only occurrence sits at index 0: the backwards search must reach it.
    EXPECT_TRUE (array.removeLastOccurrence (p (2)));
    EXPECT_EQ (array[0], p (3));

    EXPECT_FALSE (array.addIfNotPresent (p (3)));
    EXPECT_TRUE (array.addIfNotPresent (p (4)));

    PointersArray<int> keep;
    keep.add (p (4));
    array.add (p (5));
    // The array holds 3 4 5 here, so elements on both sides of the kept one must go.
    array.retainAll (keep);
    ASSERT_EQ (array.getCount(), 1);
    EXPECT_EQ (array[0], p (4));
}

TEST (Array, InsertMoveSwapAndSort)
{
    PointersArray<int> array;
    array.add (p (2));
    array.addFirst (p (0));
    array.insert (1, p (1));
    array.addLast (p (3));

    PointersArray<int> other;
    other.add (p (8));
    other.add (p (9));
    array.insertAll (2, other); // 0 1 8 9 2 3
    array.move (5, 0);          // 3 0 1 8 9 2
    array.move (0, 5);          // 0 1 8 9 2 3
    array.swap (2, 4);          // 0 1 2 9 8 3

    const int expected[] = { 0, 1, 2, 9, 8, 3 };
    ASSERT_EQ (array.getCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (array[i], p (expected[i]));

    // The elements are themselves pointers, so the comparator orders them by address, which is
    // their index in the table. The counter is mutable because compare is const.
    struct ByValue : Sorvik::AbstractComparator<int*>
    {
        mutable int calls = 0;
        int compare (int* const& a, int* const& b) const override
        {
            ++calls;
            return static_cast<int> (a - b);
        }
    } comparator;

    array.sort (comparator);
    const int sorted[] = { 0, 1, 2, 3, 8, 9 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (array[i], p (sorted[i]));

    PointersArray<int> three;
    for (int i : { 3, 1, 2 })
        three.add (p (i));
    three.sort (comparator);
    EXPECT_TRUE (three[0] == p (1) && three[1] == p (2) && three[2] == p (3));

    PointersArray<int> one;
    one.add (p (1));
    // The earlier sorts have already raised the counter, so it is reset before checking that a
    // single element is sorted without a comparison.
    comparator.calls = 0;
    one.sort (comparator);
    EXPECT_EQ (comparator.calls, 0);
}

TEST (PointersArray, MoveIntoEmptySlot)
{
    // Letters A..E are slots 0..4; -1 stands for null.
    auto make = [] (std::initializer_list<int> ids)
    {
        auto array = std::make_unique<PointersArray<int>>();
        for (int id : ids)
            array->add (id < 0 ? nullptr : p (id));
        return array;
    };

    struct Case
    {
        int from, to;
        bool useEmptySlot;
        std::vector<int> expected;
    };

    // Each case starts from 0 1 null 2 3 4. In the first, 4 leaves index 5 for index 1, the
    // displaced 1 fills the null at index 2, and the null reappears at index 5. The elements after
    // the old null therefore keep their places, which a plain move would not allow.
    const Case cases[] = {
        { 5, 1, true, { 0, 4, 1, 2, 3, -1 } },  // the null at 2 absorbs the shift
        { 5, 1, false, { 0, 4, 1, -1, 2, 3 } }, // plain move
        { 0, 4, true, { -1, 1, 2, 3, 0, 4 } },  // moving up: null at 2 is found walking down from 4
        { 3, 3, true, { 0, 1, -1, 2, 3, 4 } },  // nothing to do
        { 4, 3, true, { 0, 1, -1, 3, 2, 4 } },  // no null between: plain move
    };

    for (const auto& c : cases)
    {
        auto array = make ({ 0, 1, -1, 2, 3, 4 });
        array->moveIntoEmptySlot (c.from, c.to, c.useEmptySlot);
        std::vector<int> ids;
        for (int i = 0; i < array->getCount(); ++i)
            ids.push_back ((*array)[i] == nullptr ? -1 : static_cast<int> ((*array)[i] - slots));
        // Subtracting the table's start turns a pointer back into its id, so a mismatch prints
        // readable numbers.
        EXPECT_EQ (ids, c.expected) << "from " << c.from << " to " << c.to;
    }
}

TEST_F (OwningContainers, OwnedArrayDeletesWhatItDrops)
{
    {
        // The inner scope ends the array's life before the final check, so the deletions made by
        // its destructor are in the log by then.
        OwnedPointersArray<Tracked> array;
        fill (array, 5);

        array.setSize (7); // growing an owning array changes nothing
        EXPECT_EQ (array.getCount(), 5);
        EXPECT_TRUE (deleted.empty());

        array.setSize (2);
        EXPECT_EQ (array.getCount(), 2);
        // Sorting leaves the deletion order of a shrinking setSize open. The setCount check below
        // compares unsorted, so front to back order is required there.
        std::sort (deleted.begin(), deleted.end());
        EXPECT_EQ (deleted, (std::vector<int> { 2, 3, 4 }));
        deleted.clear();

        fill (array, 3); // ids 0 1 2 appended: [0 1 0 1 2]
        array.setCount (2);
        EXPECT_EQ (deleted, (std::vector<int> { 0, 1, 2 }));
        deleted.clear();

        // Storing the pointer a slot already holds must be a no-op: deleting the old element first
        // would leave the slot dangling.
        auto* kept = array[0];
        EXPECT_FALSE (array.set (0, kept));
        EXPECT_TRUE (deleted.empty());
        EXPECT_TRUE (array.set (0, make (7)));
        EXPECT_EQ (deleted, (std::vector<int> { 0 }));
        deleted.clear();

        // The element is deleted on removal, so there is nothing valid to return. The plain array
        // returns the removed pointer instead.
        EXPECT_EQ (array.removeAt (0), nullptr);
        EXPECT_EQ (deleted, (std::vector<int> { 7 }));
        deleted.clear();

        array.add (nullptr); // null slots are allowed and skipped
        array.add (make (9));
    }

    // What was left is 1, null, 9.
    EXPECT_EQ (deleted, (std::vector<int> { 1, 9 }));
}

TEST_F (OwningContainers, OwnedArrayRangeRemovalHandsElementsBack)
{
    OwnedPointersArray<Tracked> array;
    fill (array, 3);
    // Saved beforehand because range removal drops the pointer without deleting it, which makes
    // the test responsible for the delete below. The true flag includes the end index, so 1 to 1
    // removes one element.
    Tracked* detached = array[1];
    array.removeRange (1, 1, true);
    EXPECT_TRUE (deleted.empty());
    EXPECT_EQ (idsOf (array), (std::vector<int> { 0, 2 }));
    delete detached;

    array.clear(); // keeps its storage for reuse
    EXPECT_EQ (array.getCount(), 0);
    EXPECT_EQ (array.getCapacity(), 16);
}

TEST_F (OwningContainers, OwnedRetainAndRemoveAllDelete)
{
    OwnedPointersArray<Tracked> array;
    fill (array, 4);

    // This list does not own its elements. After removeAll its pointers refer to deleted objects
    // and must not be followed.
    PointersArray<Tracked> others;
    others.add (array[1]);
    others.add (array[3]);
    array.removeAll (others);
    EXPECT_EQ (idsOf (array), (std::vector<int> { 0, 2 }));

    PointersArray<Tracked> keep;
    // Index 1 now means id 2, since the removal closed the gaps.
    keep.add (array[1]);
    array.retainAll (keep);
    EXPECT_EQ (idsOf (array), (std::vector<int> { 2 }));
    std::sort (deleted.begin(), deleted.end());
    EXPECT_EQ (deleted, (std::vector<int> { 0, 1, 3 }));
}

TEST (PointersSet, RefusesDuplicates)
{
    PointersSet<int> set;
    EXPECT_TRUE (set.add (p (1)));
    EXPECT_FALSE (set.add (p (1)));
    EXPECT_FALSE (set.addFirst (p (1)));
    EXPECT_FALSE (set.insert (0, p (1)));
    EXPECT_EQ (set.getCount(), 1);

    PointersArray<int> offered;
    offered.add (p (1));
    offered.add (p (2));
    // False reports that at least one element was refused, yet the others still go in. The 2 lands
    // at index 1, behind the refused 1, so the insert position moves on even for a duplicate.
    EXPECT_FALSE (set.insertAll (0, offered));
    ASSERT_EQ (set.getCount(), 2);
    EXPECT_EQ (set[0], p (1));
    EXPECT_EQ (set[1], p (2));

    EXPECT_FALSE (set.set (0, p (2))); // present elsewhere
    EXPECT_FALSE (set.set (0, p (1))); // present at the index itself
    EXPECT_TRUE (set.set (0, p (3)));

    // Replacing 1 by 3 took 1 out of the set, which is why it can be added again. The set ends as
    // 3 2 1 4.
    offered.add (p (4));
    EXPECT_FALSE (set.addAll (offered)); // 1 and 4 accepted, 2 refused
    EXPECT_EQ (set.getCount(), 4);
}

TEST_F (OwningContainers, OwnedSetDeletesFromTheFront)
{
    {
        OwnedPointersSet<Tracked> set;
        fill (set, 3);
        Tracked* first = set[0];
        // A second entry for the same object would make the destructor delete it twice.
        EXPECT_FALSE (set.add (first));
        EXPECT_TRUE (set.set (0, make (5))); // no uniqueness check when replacing
        EXPECT_EQ (deleted, (std::vector<int> { 0 }));
        deleted.clear();
    }

    // The replacement sits at index 0, so front to back deletion gives 5 before 1 and 2.
    EXPECT_EQ (deleted, (std::vector<int> { 5, 1, 2 }));
}
} // namespace
