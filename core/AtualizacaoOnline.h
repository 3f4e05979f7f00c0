#pragma once
// Online update of the program and of the tax-burden table: versions on the
// update server and in the store, the download account, the transfer with
// its progress on the splash, the checked swap of the program file.
#include "core/udmPrincipal.h"

#include <QString>
#include <functional>

class TdmAtualiza;

class TAtualizacaoOnline {
public:
    TAtualizacaoOnline(Tdm& dm, TdmAtualiza* atualiza);

    TContaDownload IdFTP1;
    qint64 FnTamanhoTotal = 0;
    static QString vArquivoPrograma;
    static std::function<void(const QString& programa)> IniciarPrograma;
    QString ArquivoPrograma() const;

    bool ConectarFTP();
    QString VersaoLocal();
    QString VersaoOnline();
    QString VersaoLocalIBPT();
    QString VersaoOnlineIBPT();
    void BaixarAtualizacao();
    void TrocarExecutavel();
    void BaixarTabelaIBPT();
    void GravarVersao();
    void GravarVersaoIBPT();
    void IdFTP1WorkBegin();
    void IdFTP1Work(qint64 bytes);
    void IdFTP1WorkEnd();

private:
    QString NomeAplicacao() const;
    QString VersaoLocalApp(const QString& app);
    QString VersaoOnlineApp(const QString& app);
    void GravarVersaoApp();
    void Baixar(const QString& remoto, const QString& local, const QByteArray& sha256, const QString& prefixoErro);
    [[noreturn]] void Abortar(const QString& mensagem);
    QString UFEmpresa() const;
    void Etapa(const QString& texto);

    Tdm& dm_;
    TdmAtualiza* dmAtualiza_;
};
