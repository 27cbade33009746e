// A plain pointer whose dereference raises an internal `error` instead of crashing when null.
#pragma once

#include "system/error.h"

template <typename T>
class checked_pointer {
public:
    checked_pointer(T* pointer = nullptr) : pointer_(pointer) {}

    checked_pointer& operator=(T* pointer) {
        pointer_ = pointer;
        return *this;
    }

    // The held pointer; a null one raises error (kErrorInternal, kAgainNoAdvice, kStateUnset, kSupportNeeded)
    // "Try of use NULL pointer: " + this header's path + ":" + the line of the check.
    T* operator->() const { return checked(); }
    T& operator*() const { return *checked(); }

    // The held pointer, null included; never raises.
    T* get() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    T* checked() const {
        if (!pointer_)
            throw error(kErrorInternal, kAgainNoAdvice, kStateUnset, kSupportNeeded)
                << "Try of use NULL pointer: " << __FILE__ << ":" << __LINE__;
        return pointer_;
    }

    T* pointer_;
};
