#pragma once
// Drives a scripted stand-in library from a test: the script and the record
// of calls go through its extra entry points (KvSim<Nome>Roteiro, ...Chamadas,
// ...LimpaChamadas), in the same loaded copy the gateway uses.
#include <QString>
#include <QStringList>
#include <dlfcn.h>
#include <stdexcept>
#include <string>

namespace kv::sim {

class BibliotecaSim {
public:
    BibliotecaSim(const QString& arquivo, const std::string& nome, const char* erro)
    {
        h_ = ::dlopen(arquivo.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!h_)
            throw std::runtime_error(erro);
        const std::string p = "KvSim" + nome;
        roteiro_ = reinterpret_cast<void (*)(const char*)>(::dlsym(h_, (p + "Roteiro").c_str()));
        chamadas_ = reinterpret_cast<const char* (*)()>(::dlsym(h_, (p + "Chamadas").c_str()));
        limpa_ = reinterpret_cast<void (*)()>(::dlsym(h_, (p + "LimpaChamadas").c_str()));
        limpa_();
        roteiro_("");
    }
    ~BibliotecaSim() { ::dlclose(h_); }
    BibliotecaSim(const BibliotecaSim&) = delete;
    BibliotecaSim& operator=(const BibliotecaSim&) = delete;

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
