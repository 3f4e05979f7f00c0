#pragma once
// A system-wide named lock: one holder at a time. The lock dies with its
// process, so a copy that was killed never blocks the next one. Its file is
// removed on release; KORVIPDV_LOCK_DIR names another folder for the files.
#include <QString>
#include <memory>

namespace kv {

class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const QString& name);
    ~SingleInstanceLock(); // releases
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    enum class Outcome {
        Held,   // this object holds the lock
        Busy,   // another holder has it: another copy runs
        Failed, // the lock could not be made (lock file not usable)
    };
    // Takes the lock without waiting. Only Busy means another copy runs.
    Outcome acquire();
    // True when this object now holds the lock; false when another holder
    // has it or the lock could not be made (acquire() tells which).
    bool tryAcquire();
    void release();
    bool isHeld() const;
    // The file that carries the lock, in a folder every copy sees.
    QString lockFilePath() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace kv
