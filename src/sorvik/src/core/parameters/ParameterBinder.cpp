/*
 * Keeps one pair of maps for indices and another for names, each pair holding a forward and a
 * reverse direction. The get functions throw on an unbound key, while the map functions ask the
 * matching test first and return the fallback instead. Both test and lookup are virtual calls.
 */
#include "ParameterBinder.h"

namespace Sorvik
{
void ParameterBinder::bind (int sourceIndex, int targetIndex)
{
    // The two insertions succeed or fail separately. Binding 1 to 5 and then 2 to 5 leaves both 1
    // and 2 pointing to 5, while 5 still points back to 1.
    forwardIndices.try_emplace (sourceIndex, targetIndex);
    reverseIndices.try_emplace (targetIndex, sourceIndex);
}

void ParameterBinder::unbind (int sourceIndex, int targetIndex)
{
    // After those two bindings, unbinding 2 from 5 also removes the way back from 5 to 1, though 1
    // still maps to 5.
    forwardIndices.erase (sourceIndex);
    reverseIndices.erase (targetIndex);
}

int ParameterBinder::getBoundIndex (int sourceIndex) const
{
    return forwardIndices.at (sourceIndex);
}

int ParameterBinder::getReverseBoundIndex (int targetIndex) const
{
    return reverseIndices.at (targetIndex);
}

bool ParameterBinder::isBound (int sourceIndex) const
{
    return forwardIndices.count (sourceIndex) != 0;
}

bool ParameterBinder::isReverseBound (int targetIndex) const
{
    return reverseIndices.count (targetIndex) != 0;
}

int ParameterBinder::mapIndex (int sourceIndex, int fallback) const
{
    // Asked through the virtual test, so a derived binder that narrows what counts as bound is obeyed here.
    return isBound (sourceIndex) ? getBoundIndex (sourceIndex) : fallback;
}

int ParameterBinder::mapReverseIndex (int targetIndex, int fallback) const
{
    return isReverseBound (targetIndex) ? getReverseBoundIndex (targetIndex) : fallback;
}

int ParameterBinder::getNumBoundIndices() const
{
    // Counts forward entries, so two sources bound to one target count as two.
    return static_cast<int> (forwardIndices.size());
}

void ParameterBinder::bindNames (const std::string& sourceKey, const std::string& targetKey)
{
    forwardNames.try_emplace (sourceKey, targetKey);
    reverseNames.try_emplace (targetKey, sourceKey);
}

void ParameterBinder::unbindNames (const std::string& sourceKey, const std::string& targetKey)
{
    forwardNames.erase (sourceKey);
    reverseNames.erase (targetKey);
}

const std::string& ParameterBinder::getBoundName (const std::string& sourceKey) const
{
    return forwardNames.at (sourceKey);
}

const std::string& ParameterBinder::getReverseBoundName (const std::string& targetKey) const
{
    return reverseNames.at (targetKey);
}

const std::string& ParameterBinder::mapName (const std::string& sourceKey, const std::string& fallback) const
{
    // The result may be the fallback itself, so a temporary passed as fallback must not be used
    // through it later. A bound name stays valid until its entry is erased.
    return isNameBound (sourceKey) ? getBoundName (sourceKey) : fallback;
}

const std::string& ParameterBinder::mapReverseName (const std::string& targetKey, const std::string& fallback) const
{
    return isReverseNameBound (targetKey) ? getReverseBoundName (targetKey) : fallback;
}

bool ParameterBinder::isNameBound (const std::string& sourceKey) const
{
    return forwardNames.count (sourceKey) != 0;
}

bool ParameterBinder::isReverseNameBound (const std::string& targetKey) const
{
    return reverseNames.count (targetKey) != 0;
}

int ParameterBinder::getNumBoundNames() const
{
    return static_cast<int> (forwardNames.size());
}
} // namespace Sorvik
