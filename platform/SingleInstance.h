#pragma once
// A system-wide named lock: one holder at a time. The lock dies with its
// process, so a copy that was killed never blocks the next one.
#include <QString>
#include <memory>

namespace kv {

class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const QString& name);
    ~SingleInstanceLock(); // releases
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this object now holds the lock; false when another holder has it.
    bool tryAcquire();
    void release();
    bool isHeld() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace kv
