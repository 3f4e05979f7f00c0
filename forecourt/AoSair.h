#pragma once
// Runs its function on every way out of the scope.
#include <functional>

struct AoSair {
    std::function<void()> f;
    ~AoSair()
    {
        if (f)
            f();
    }
};
