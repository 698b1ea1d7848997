#pragma once

#include "core/application/ApplicationDescriptor.h"
#include "core/programs/Program.h"
#include "core/programs/ProgramBank.h"

#include <memory>

/**
    The capture add-on's program layout: its descriptor, the prototype program every profile is copied from
    (213 slots, 31 metadata entries) and a bank around that prototype.

    The layout is its own index space and fixes the stored form of profiles, so names, order and defaults
    must never change. Holders (the profiles manager derives from it) read the three members and copy the
    prototype; nothing here is changed after construction.
*/
class PrototypeProfileBinder
{
public:
    PrototypeProfileBinder();
    virtual ~PrototypeProfileBinder() = default;

    PrototypeProfileBinder (const PrototypeProfileBinder&) = delete;
    PrototypeProfileBinder& operator= (const PrototypeProfileBinder&) = delete;

    const Sorvik::ApplicationDescriptor& getDescriptor() const noexcept
    {
        return *descriptor;
    }
    const Sorvik::Program& getPrototype() const noexcept
    {
        return prototype;
    }
    Sorvik::ProgramBank& getBank() noexcept
    {
        return bank;
    }
    const Sorvik::ProgramBank& getBank() const noexcept
    {
        return bank;
    }

private:
    std::unique_ptr<Sorvik::ApplicationDescriptor> descriptor;
    Sorvik::Program prototype;
    Sorvik::ProgramBank bank;
};
