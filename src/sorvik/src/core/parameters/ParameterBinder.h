#pragma once

#include <map>
#include <string>

namespace Sorvik
{
/**
    A passive two-way dictionary between the parameter indices and metadata keys of a source component and
    those of a target component. It converts no values and knows neither component: the owner consults it
    in its own change hooks and forwards the change itself.

    Forward and reverse maps are filled together but each refuses a key it already holds, so they mirror
    each other only when every index and key is bound once. An insertion never overwrites.

    Only binding allocates; lookups are map searches, so an owner may consult the binder on the audio thread
    once it has stopped changing the bindings.
*/
class ParameterBinder
{
public:
    ParameterBinder() = default;
    virtual ~ParameterBinder() = default;

    ParameterBinder (const ParameterBinder&) = delete;
    ParameterBinder& operator= (const ParameterBinder&) = delete;

    virtual void bind (int sourceIndex, int targetIndex);

    /** Erases the forward entry of sourceIndex and the reverse entry of targetIndex, whether or not the
        two were bound to each other. */
    virtual void unbind (int sourceIndex, int targetIndex);

    /** Throw std::out_of_range for an index that is not bound. */
    virtual int getBoundIndex (int sourceIndex) const;
    virtual int getReverseBoundIndex (int targetIndex) const;

    virtual bool isBound (int sourceIndex) const;
    virtual bool isReverseBound (int targetIndex) const;
    virtual int mapIndex (int sourceIndex, int fallback) const;
    virtual int mapReverseIndex (int targetIndex, int fallback) const;
    virtual int getNumBoundIndices() const;

    virtual void bindNames (const std::string& sourceKey, const std::string& targetKey);
    virtual void unbindNames (const std::string& sourceKey, const std::string& targetKey);

    /** Throw std::out_of_range for a key that is not bound. The reference points into the binder. */
    virtual const std::string& getBoundName (const std::string& sourceKey) const;
    virtual const std::string& getReverseBoundName (const std::string& targetKey) const;

    /** The bound key, or the caller's own fallback object (not a copy) when the key is not bound. */
    virtual const std::string& mapName (const std::string& sourceKey, const std::string& fallback) const;
    virtual const std::string& mapReverseName (const std::string& targetKey, const std::string& fallback) const;

    virtual bool isNameBound (const std::string& sourceKey) const;
    virtual bool isReverseNameBound (const std::string& targetKey) const;
    virtual int getNumBoundNames() const;

private:
    std::map<int, int> forwardIndices;
    std::map<int, int> reverseIndices;
    std::map<std::string, std::string> forwardNames;
    std::map<std::string, std::string> reverseNames;
};
} // namespace Sorvik
