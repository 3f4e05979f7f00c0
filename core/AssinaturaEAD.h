#pragma once
// The installation's EAD key pair and the signing of files with it.
#include <QByteArray>
#include <QString>

class QObject;
class TKvEAD;

class TAssinaturaEAD {
public:
    // dono: the parent of the signing component.
    explicit TAssinaturaEAD(QObject* dono);

    // ConfigGeral.ini [EAD] CHAVEPRIVADA / CHAVEPUBLICA (PEM files).
    static void KvEAD1GetChavePrivada(QByteArray& Chave);
    static void KvEAD1GetChavePublica(QByteArray& Chave);
    TKvEAD* KvEAD1(); // created on first use
    void assinatura_digital(const QString& Arquivo, int Flag, QString& Retorno);

private:
    QObject* dono_;
    TKvEAD* ead_ = nullptr;
};
