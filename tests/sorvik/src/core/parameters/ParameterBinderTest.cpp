/*
 * Replays short lists of bind and unbind steps on a new ParameterBinder and compares its lookups
 * with expected maps. Integer indices and names live in separate dictionaries, each with a forward
 * direction (source to target) and a reverse one (target to source). In both directions the first
 * binding of a key wins, and unbinding removes the source from the forward map and the target from
 * the reverse map independently. The last test derives from the binder to show that the mapping
 * calls go through its virtual tests.
 */
#include "core/parameters/ParameterBinder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Sorvik::ParameterBinder;

// One step of a case. Order matters, because a later binding does not replace an earlier one with
// the same key.
template <typename Key>
struct Binding
{
    bool bind; // false: unbind
    Key source;
    Key target;
};

// The state expected after all steps. Forward and reverse are written out separately because they
// need not mirror each other.
template <typename Key>
struct BinderCase
{
    const char* name;
    std::vector<Binding<Key>> bindings;
    std::map<Key, Key> forward;
    std::map<Key, Key> reverse;
};

// The overloads let the index and name tests share the same case types while reaching different
// methods of the binder.
void apply (ParameterBinder& binder, const Binding<int>& b)
{
    if (b.bind)
        binder.bind (b.source, b.target);
    else
        binder.unbind (b.source, b.target);
}

void apply (ParameterBinder& binder, const Binding<std::string>& b)
{
    if (b.bind)
        binder.bindNames (b.source, b.target);
    else
        binder.unbindNames (b.source, b.target);
}

TEST (ParameterBinder, IndexMapsKeepTheFirstBindingOfEachKey)
{
    // With 1 to 5 and then 1 to 6, the forward map keeps 5, but 6 is a new reverse key and is
    // entered, so both 5 and 6 lead back to 1. Unbinding the pair 1 and 9 removes source 1
    // although it was bound to 5; reverse key 9 does not exist, so 5 still leads back to 1.
    const BinderCase<int> cases[] = {
        { "empty", {}, {}, {} },
        { "two sources, one target", { { true, 1, 5 }, { true, 2, 5 } }, { { 1, 5 }, { 2, 5 } }, { { 5, 1 } } },
        { "one source, two targets", { { true, 1, 5 }, { true, 1, 6 } }, { { 1, 5 } }, { { 5, 1 }, { 6, 1 } } },
        { "unbind of an unrelated pair", { { true, 1, 5 }, { false, 1, 9 } }, {}, { { 5, 1 } } },
        { "rebinding after unbinding",
          { { true, 1, 5 }, { true, 3, 7 }, { false, 3, 7 }, { true, 3, 8 } },
          { { 1, 5 }, { 3, 8 } },
          { { 5, 1 }, { 8, 3 } } },
        { "negative indices",
          { { true, -1, 2 }, { true, 0, -3 } },
          { { -1, 2 }, { 0, -3 } },
          { { 2, -1 }, { -3, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ParameterBinder binder;

        for (const auto& b : c.bindings)
            apply (binder, b);

        // The count covers the forward direction alone: two sources on one target count as two.
        EXPECT_EQ (binder.getNumBoundIndices(), static_cast<int> (c.forward.size()));

        // The span reaches past the keys in the table, which run from -3 to 8, so unbound
        // neighbours are asked as well.
        for (int i = -4; i < 10; ++i)
        {
            const auto forward = c.forward.find (i);
            const auto reverse = c.reverse.find (i);
            const bool bound = forward != c.forward.end();
            const bool reverseBound = reverse != c.reverse.end();

            EXPECT_EQ (binder.isBound (i), bound) << i;
            EXPECT_EQ (binder.isReverseBound (i), reverseBound) << i;
            // The default of -100 appears in no binding, so it cannot be mistaken for a mapped
            // index.
            EXPECT_EQ (binder.mapIndex (i, -100), bound ? forward->second : -100) << i;
            EXPECT_EQ (binder.mapReverseIndex (i, -100), reverseBound ? reverse->second : -100) << i;

            // For an unbound key the get methods throw, where the map methods return the caller's
            // default.
            if (bound)
                EXPECT_EQ (binder.getBoundIndex (i), forward->second) << i;
            else
                EXPECT_THROW (binder.getBoundIndex (i), std::out_of_range) << i;

            if (reverseBound)
                EXPECT_EQ (binder.getReverseBoundIndex (i), reverse->second) << i;
            else
                EXPECT_THROW (binder.getReverseBoundIndex (i), std::out_of_range) << i;
        }
    }
}

TEST (ParameterBinder, NameMapsKeepTheFirstBindingOfEachKeyAndMindCase)
{
    // Keys are compared whole and by case: "A" and "AB" are two sources, as are "Gain" and "gain".
    // An empty name is an ordinary key.
    const BinderCase<std::string> cases[] = {
        { "empty", {}, {}, {} },
        { "case makes distinct keys",
          { { true, "Gain", "Level" }, { true, "gain", "Trim" } },
          { { "Gain", "Level" }, { "gain", "Trim" } },
          { { "Level", "Gain" }, { "Trim", "gain" } } },
        { "one source, two targets",
          { { true, "A", "x" }, { true, "A", "y" } },
          { { "A", "x" } },
          { { "x", "A" }, { "y", "A" } } },
        { "two sources, one target",
          { { true, "A", "x" }, { true, "AB", "x" } },
          { { "A", "x" }, { "AB", "x" } },
          { { "x", "A" } } },
        { "unbind of an unrelated pair", { { true, "A", "x" }, { false, "A", "z" } }, {}, { { "x", "A" } } },
        { "empty key", { { true, "", "x" } }, { { "", "x" } }, { { "x", "" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ParameterBinder binder;
        // Starts with names that are unbound in some or all cases. The loop below adds the sources
        // and targets of the case, so each is asked in both directions: "Level", for instance, is
        // bound in reverse but not forward.
        std::set<std::string> probes { "", "a", "missing", "Gain", "gain", "GAIN" };

        for (const auto& b : c.bindings)
        {
            apply (binder, b);
            probes.insert (b.source);
            probes.insert (b.target);
        }

        EXPECT_EQ (binder.getNumBoundNames(), static_cast<int> (c.forward.size()));

        // A named variable, since mapName and mapReverseName can return a reference to it; a
        // temporary would be gone by the time a kept reference is used.
        const std::string fallback = "fallback";

        for (const auto& key : probes)
        {
            const auto forward = c.forward.find (key);
            const auto reverse = c.reverse.find (key);
            const bool bound = forward != c.forward.end();
            const bool reverseBound = reverse != c.reverse.end();

            EXPECT_EQ (binder.isNameBound (key), bound) << key;
            EXPECT_EQ (binder.isReverseNameBound (key), reverseBound) << key;

            if (bound)
            {
                EXPECT_EQ (binder.getBoundName (key), forward->second) << key;
                // Comparing addresses shows that the caller gets the stored string itself rather
                // than a copy.
                EXPECT_EQ (&binder.mapName (key, fallback), &binder.getBoundName (key)) << key;
            }
            else
            {
                EXPECT_THROW (binder.getBoundName (key), std::out_of_range) << key;
                EXPECT_EQ (&binder.mapName (key, fallback), &fallback) << key;
            }

            if (reverseBound)
            {
                EXPECT_EQ (binder.getReverseBoundName (key), reverse->second) << key;
                EXPECT_EQ (&binder.mapReverseName (key, fallback), &binder.getReverseBoundName (key)) << key;
            }
            else
            {
                EXPECT_THROW (binder.getReverseBoundName (key), std::out_of_range) << key;
                EXPECT_EQ (&binder.mapReverseName (key, fallback), &fallback) << key;
            }
        }
    }
}

TEST (ParameterBinder, IndicesAndNamesAreSeparateDictionaries)
{
    ParameterBinder binder;
    binder.bind (1, 2);
    binder.bindNames ("1", "2");
    // Removes the index pair while the names spelled with the same digits stay bound.
    binder.unbind (1, 2);

    EXPECT_EQ (binder.getNumBoundIndices(), 0);
    EXPECT_EQ (binder.getNumBoundNames(), 1);
    EXPECT_EQ (binder.getBoundName ("1"), "2");
}

TEST (ParameterBinder, MappingAsksTheOverridableTests)
{
    // An owner may narrow what counts as bound; the mapping operations must follow it.
    struct EvenOnly : ParameterBinder
    {
        bool isBound (int sourceIndex) const override
        {
            return sourceIndex % 2 == 0 && ParameterBinder::isBound (sourceIndex);
        }
        bool isReverseBound (int) const override
        {
            return false;
        }
        bool isNameBound (const std::string&) const override
        {
            return false;
        }
        bool isReverseNameBound (const std::string& key) const override
        {
            return key == "x";
        }
    };

    // All bindings are stored as usual; the overrides just change what the lookups admit. Index 1
    // is hidden as odd, so its default comes back, while 2 passes both conditions and gives 20.
    EvenOnly binder;
    binder.bind (1, 10);
    binder.bind (2, 20);
    binder.bindNames ("a", "x");
    const std::string fallback = "none";

    EXPECT_EQ (binder.mapIndex (1, -1), -1);
    EXPECT_EQ (binder.mapIndex (2, -1), 20);
    // The pair 20 to 2 is stored, but the override denies all reverse indices.
    EXPECT_EQ (binder.mapReverseIndex (20, -1), -1);
    EXPECT_EQ (binder.mapName ("a", fallback), "none");
    // The override admits "x" without asking the base class, and the stored binding then supplies
    // "a".
    EXPECT_EQ (binder.mapReverseName ("x", fallback), "a");
}
} // namespace
