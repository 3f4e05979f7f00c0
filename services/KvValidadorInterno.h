#pragma once
// Shared between the validator units; not for callers outside them.
#include "services/KvValidador.h"

#include <QVarLengthArray>
#include <QStringView>

namespace kvvalidador {

// The cleaned document lives in a stack buffer: validating the usual
// documents allocates nothing unless a message has to be built.
using Buf = QVarLengthArray<QChar, 48>;

inline QStringView vista(const Buf& b) { return QStringView(b.constData(), b.size()); }

inline bool ehDigito(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
inline int valorDigito(QChar c) { return c.unicode() - '0'; }

// Not empty and digits only.
inline bool ehNumero(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!ehDigito(c))
            return false;
    return true;
}

// Pads on the left with c up to n characters; a longer text keeps its first n.
inline void preencherEsquerda(Buf& b, qsizetype n, QChar c)
{
    const qsizetype tam = b.size();
    if (tam >= n) {
        b.resize(n);
        return;
    }
    const qsizetype falta = n - tam;
    b.resize(n);
    for (qsizetype i = tam - 1; i >= 0; --i)
        b[i + falta] = b[i];
    for (qsizetype i = 0; i < falta; ++i)
        b[i] = c;
}

struct Contexto {
    Buf docto;                 // cleaned document; rules may pad or cut it
    QStringView documento;     // as typed
    QString* complemento = nullptr;
    bool ajustarTamanho = false;
    bool exibeDigitoCorreto = false;
    TKvCalcDigito* modulo = nullptr;
    QString msg;
    char16_t digito[4] = {};   // DigitoCalculado, at most a few characters
    int nDigito = 0;

    void setDigito(int d)
    {
        if (d >= 0 && d <= 9) {
            digito[0] = char16_t(u'0' + d);
            nDigito = 1;
        } else {
            // Longer values never come from the rules, but stay correct.
            const QString s = QString::number(d);
            nDigito = int(qMin<qsizetype>(s.size(), 4));
            for (int i = 0; i < nDigito; ++i)
                digito[i] = s.at(i).unicode();
        }
    }
    QString digitoTexto() const { return QString(reinterpret_cast<const QChar*>(digito), nDigito); }
};

// Exact membership in the 27 state codes and "EX".
bool ufValida(QStringView uf);
// The state-registration rule; Contexto::complemento holds the state code.
void regraInscEst(Contexto& c);

} // namespace kvvalidador
