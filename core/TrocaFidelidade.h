#pragma once
// Loyalty transactions with the outside client program through request and
// response files (ConfigGeral.ini [SAC] PASTA, PROGRAMA).
#include <QString>
#include <QStringList>
#include <functional>

class TTrocaFidelidade {
public:
    // novaIdentificacao: the next number of the operation (NUMERADOR "SAC").
    explicit TTrocaFidelidade(std::function<int()> novaIdentificacao);

    bool ADM_SAC(const QString& Operacao, const QStringList& Produtos, const QStringList& Litros,
                 const QString& Hora, const QString& Data, QString& Identificacao, QString& NSU,
                 const QString& Total, QStringList& Cupom, const QString& FormaPag);

private:
    std::function<int()> novaIdentificacao_;
};
