#pragma once

#include "ApplicationDescriptor.h"

/** The capture add-on's identity: "Kestrune - Captra" by Orvanta, identifier KRCP, 213 parameter slots. */
class CaptraApplicationDescriptor : public Sorvik::ApplicationDescriptor
{
public:
    CaptraApplicationDescriptor();
    ~CaptraApplicationDescriptor() override = default;
};
