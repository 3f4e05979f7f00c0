#pragma once
// Drives the D-TEF stand-in library from a test: the script and the
// record of calls go through its extra entry points, in the same loaded
// copy the gateway uses.
#include <QString>
#include <QStringList>
#include <dlfcn.h>
#include <stdexcept>

namespace kv::sim {

class DposSim {
public:
    explicit DposSim(const QString& arquivo)
    {
        h_ = ::dlopen(arquivo.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!h_)
            throw std::runtime_error("stand-in D-TEF não carregado");
        roteiro_ = reinterpret_cast<void (*)(const char*)>(::dlsym(h_, "KvSimDposRoteiro"));
        chamadas_ = reinterpret_cast<const char* (*)()>(::dlsym(h_, "KvSimDposChamadas"));
        limpa_ = reinterpret_cast<void (*)()>(::dlsym(h_, "KvSimDposLimpaChamadas"));
        limpa_();
        roteiro_("");
    }
    ~DposSim() { ::dlclose(h_); }
    DposSim(const DposSim&) = delete;
    DposSim& operator=(const DposSim&) = delete;

    void roteiro(const QStringList& linhas) { roteiro_(linhas.join(QLatin1Char('\n')).toLatin1().constData()); }
    QStringList chamadas() const
    {
        return QString::fromLatin1(chamadas_()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The calls whose name starts with 'nome'.
    QStringList chamadas(const QString& nome) const
    {
        QStringList r;
        for (const QString& c : chamadas())
            if (c.startsWith(nome + QLatin1Char('|')) || c == nome)
                r << c;
        return r;
    }
    void limpa() { limpa_(); }

private:
    void* h_ = nullptr;
    void (*roteiro_)(const char*) = nullptr;
    const char* (*chamadas_)() = nullptr;
    void (*limpa_)() = nullptr;
};

} // namespace kv::sim
