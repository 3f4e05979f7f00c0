#pragma once
// What the stand-in programs share around their server: reading a secret
// that must not be on the command line, and waiting for the stop signal.
#include <QFile>
#include <QString>
#include <csignal>
#include <pthread.h>

namespace kvsim {

// First line of the file, or the environment variable; false when neither.
inline bool lerSegredo(const QString& file, const char* env, QString& out)
{
    if (file.isEmpty()) {
        out = qEnvironmentVariable(env);
        return qEnvironmentVariableIsSet(env);
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out = QString::fromUtf8(f.readLine()).trimmed();
    return true;
}

// Blocks SIGINT and SIGTERM at construction, before the server threads start
// (they inherit the mask), and takes them with sigwait: a flag checked before
// pause() could miss a signal that came in between and wait for ever.
class StopSignals {
public:
    StopSignals()
    {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    void wait()
    {
        int sig = 0;
        sigwait(&set_, &sig);
    }

private:
    sigset_t set_;
};

} // namespace kvsim
