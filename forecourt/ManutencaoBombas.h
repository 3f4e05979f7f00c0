#pragma once
// A pump intervention (seal broken, totalizer or meter replaced): the
// CF_BOMBAS row, the end of the nozzle's block and the discontinuity receipt.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

namespace kv::db {
class Connection;
}

struct TBicoManutencao {
    QString nrbico;
    QString nrbomba;
    QString nrtanque;
    QString concentrador; // NRBICO_CONCENTRADOR, the automation channel
    double encerranteBloq = 0; // the totalizer when the nozzle was blocked
    int mil = 0;               // million rollovers of the totalizer
};

struct TRegistroManutencao {
    QString bico, bomba, tanque;
    QDate data;
    QTime hora;
    QString motivo, cnpjTecnico, cpfTecnico, lacreAnterior, lacreNovo;
    double ei = 0, ef = 0;
    QString justificativa, medidas;
};

class TManutencaoBombas {
public:
    // empresa: the station's company; its nozzles only.
    TManutencaoBombas(kv::db::Connection& loja, int empresa);

    // The nozzle by number, letter case ignored; nothing when unknown.
    std::optional<TBicoManutencao> Bico(const QString& nrbico) const;

    // What is wrong with the record, in the operator's words; empty when it
    // can be written.
    QString Validar(const TRegistroManutencao& r) const;

    // The CF_BOMBAS row and the end of the nozzle's block, both or neither.
    void Gravar(const TRegistroManutencao& r);

    // The receipt, one printed line each. dataTexto and horaTexto as typed.
    static QStringList Comprovante(const TRegistroManutencao& r, const QString& dataTexto, const QString& horaTexto);
    // "#DE:B" + characters 2 and 3 of the nozzle + " EI" + T(ei) + " EF" + T(ef).
    static QString Marcador(const QString& bico, double ei, double ef);

private:
    kv::db::Connection& loja_;
    int empresa_;
};
