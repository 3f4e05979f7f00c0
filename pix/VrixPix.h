#pragma once
// The second Pix client: talks to a provider's Pix API on its own (token,
// charges, received Pix, refunds, locations), builds the BR Code itself when
// the provider returns none, and reports every outcome through its events.
#include "pix/uVrixPix.h"

#include <functional>

class TVrixPix;

template <class R>
using TVrixPixEvento = std::function<void(TVrixPix* Sender, const R* Resposta, const QString& Erro)>;

class TVrixPix {
public:
    TVrixPix();
    QString Versao() const { return QStringLiteral("1.2.0.0"); }
    TSeguranca Seguranca;
    TTitularPix TitularPix;
    TDeveloper Developer;
    TPSPVrix PSP;
    const TToken& Token() const { return fToken; }
    QString Retorno;
    QString Devedor_Nome, Devedor_Documento;
    TTipoPessoa Devedor_Documento_Tipo = pFisica;
    QString info_adicionais_Nome, info_adicionais_Valor;
    // The bank's test portal that pays a BR Code (homologation only), and the
    // application key it asks for.
    QString UrlPortalTestes = QStringLiteral("https://api.hm.bb.com.br");
    QString ChaveAppPortalTestes = QStringLiteral("e1b7c4a2d8f60b3e7c9a1d5f2b8e4c06");

    TVrixPixEvento<TRespCobGet> OnCobGet;
    TVrixPixEvento<TRespCobPut> OnCobPut;
    TVrixPixEvento<TRespCobPatch> OnCobPatch;
    TVrixPixEvento<TToken> OnToken;
    TVrixPixEvento<TRespPixGet> OnPixGet;
    TVrixPixEvento<TRespPixPut> OnPixPut;
    TVrixPixEvento<TRespLocPost> OnLocPost;
    TVrixPixEvento<TRespLocGet> OnLocGet;
    TVrixPixEvento<TRespLocDelete> OnLocDelete;

    QString GerarTXID() const;
    QString GerarTXIDDEV() const;
    void CriarCobranca(double cValor, const QString& sTXID, const QString& sMensagem);
    void ConsultarCobranca(const QString& sTXID);
    void CancelarCobranca(const QString& sTXID);
    void ConsultarPixRecebido(const QString& sE2eid);
    void ConsultarListPixsRecebPeriodo(const QDateTime& dtData_Hora_Inicial, const QDateTime& dtData_Hora_Final, int iPagIndex);
    void ConsultarDevolucaoPix(const QString& sE2eid, const QString& sTXIDDev);
    void SolicitarDevolucaoPix(const QString& sEndToEndId, const QString& sTXIDDev, double cValor);
    void GerarQRCodelocation(int locId);
    void SimularPagamentoPix(const QString& Payload);

    // The BR Code of a charge (the txid is not part of it: field 62 holds "***").
    QString MontarBRCodeVrix(const QString& Valor, const QString& TXID, const QString& Location) const;
    static QString MontarCampoTLV(const QString& Id, const QString& Valor);

private:
    struct Pedido;
    struct Resposta {
        int status = 0;
        QByteArray corpo;
        QString erroRede;
    };
    // Throws EVrixPix for a key that does not match its type; false (no
    // exception) for a type outside the list.
    bool ValidarChavePixVrix() const;
    // Asks a new token; false with the reason in Erro when none was obtained.
    bool SolicitarTokenVrix(QString& Erro);
    Pedido ConfigurarClienteRESTVrix() const;
    Resposta Enviar(const Pedido& p) const;
    // Key check, token, request and event of one provider operation; the
    // reply is read into R on one of the accepted statuses.
    template <class R>
    void Operacao(const QByteArray& Metodo, QString Caminho, const QByteArray& Corpo, std::initializer_list<int> Aceitos,
                  QString (*ErroTexto)(int), const TVrixPixEvento<R>& Evento, bool ListaComQuery = false,
                  const std::function<void(R&)>& Completar = {}, bool LerCorpo = true);
    TToken fToken;
};
