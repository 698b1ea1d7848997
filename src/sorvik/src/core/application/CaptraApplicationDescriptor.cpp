/*
 * Fills in the add-on's identity at construction, packing the four-character identifier with 'K'
 * in the top byte.
 */
#include "CaptraApplicationDescriptor.h"

CaptraApplicationDescriptor::CaptraApplicationDescriptor()
{
    setIdentifier (('K' << 24) | ('R' << 16) | ('C' << 8) | 'P');
    setName ("Kestrune - Captra");
    setDescription ("Kestrune - Captra");
    setCompanyName ("Orvanta");
    setVersionText ("3.1.1");
    setProgramVersion ("3.3.0");
    setParameterCount (213);
}
