#pragma once

#include "AccountService.h"

/**
    An account service the user signs in to and out of by hand, from the settings popup's "Account" row.
    Both operations block (a sign-in waits for the user in the browser, and listeners may send requests when
    told), so callers run them off the message thread.
*/
class InteractiveAccountService : public AccountService
{
public:
    /** Signs in interactively. Returns empty on success (the listeners were told "signed in"), else a text
        for the user. */
    virtual juce::String signIn() = 0;

    /** Forgets the account; the listeners are told "signed out" when someone was signed in. */
    virtual void signOut() = 0;
};
