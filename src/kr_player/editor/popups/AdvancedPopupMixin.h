#pragma once

#include "CloseButtonMixin.h"
#include "DropShadowMixin.h"
#include "PaintBackgroundAndBorderMixin.h"

#include <utility>

/** A popup over B with a close button, a rounded background and border, and a drop shadow. */
template <class B>
class AdvancedPopupMixin : public DropShadowMixin<PaintBackgroundAndBorderMixin<CloseButtonMixin<B>>>
{
public:
    template <typename... Args>
    explicit AdvancedPopupMixin (Args&&... args)
        : DropShadowMixin<PaintBackgroundAndBorderMixin<CloseButtonMixin<B>>> (std::forward<Args> (args)...)
    {
    }
};
