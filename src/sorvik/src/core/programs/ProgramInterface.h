#pragma once

#include "core/exchange/VexmoorPluginInterface.h"

#include <string>

/** The identity fields of a program as the exchange reads and writes them. */
class VexmoorPluginInterface::ProgramInterface
{
public:
    virtual ~ProgramInterface() = default;
    virtual std::string getUserId() const = 0;
    virtual void setUserId (const std::string& userId) = 0;
    virtual std::string getUserName() const = 0;
    virtual void setUserName (const std::string& userName) = 0;
    virtual std::string getIdFromVX() const = 0;
    virtual void setIdFromVX (const std::string& idFromVX) = 0;
};
