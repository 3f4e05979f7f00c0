/*
 * Holds the data that the Pix client works on, from configuration through request to reply.
 * Configuration and request classes hide the values that have rules or a derived text behind
 * setters, and leave the others as open fields. Reply structures have open fields and a Ler method
 * that fills them from a JSON object; VrixLerResposta creates the requested type and calls it.
 * Often an empty derived type gives an operation or a setting its own name while the members stay
 * in the base.
 */
#pragma once
// The second Pix client's settings, messages and helpers: its own provider
// list and URL table, charge and refund requests with their rules, the
// provider replies, text helpers (ISO times, MD5, CRC-16, accents), the
// Pix-key validators and the HTTP error texts.
#include "services/KvHTTP.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <set>
#include <vector>

// Raised for refused settings and request values, and for a reply body that is not a JSON object.
// The message is the text meant for the user.
class EVrixPix : public EKvException {
public:
    using EKvException::EKvException;
};

// Shares member names with TPSP in pix/uTiposPix.h but not its numbering: pspSicredi is 0 here and
// 4 there. A stored company position must be mapped by name, not cast. Both enums put their
// members in the global scope, so the two headers cannot be included in the same source file.
enum TTipoPSP : quint8 { pspSicredi, pspBancoDoBrasil, pspBradesco, pspSantander, pspSicoob, pspGerencianet, pspPagSeguro };
// The sandbox differs from homologation only for pspBancoDoBrasil and pspSantander; for the other
// types Montar treats the two alike.
enum TTipoAmbiente : quint8 { taSandBox, taHomologacao, taProducao };
// The four validators declared near the end correspond to the first four kinds; tcAleatoria has no
// counterpart among them.
enum TTipoChavePIX : quint8 { tcCPF, tcCNPJ, tcTelefone, tcEmail, tcAleatoria };
enum TTipoQrCode : quint8 { tqDinamico, tqEstatico };
enum TTipoPessoa : quint8 { pFisica, pJuridica };
enum TVersaoSSL : quint8 { sslvSSLv2, sslvSSLv23, sslvSSLv3, sslvTLSv1, sslvTLSv1_1, sslvTLSv1_2 };

// ---------------------------------------------------------------- settings

class TSecurityConnection {
public:
    QString CertKeyFile, CertFile;
    bool UseSSL = true, VerifyCert = true;
    // The set and SSLMethod below are independent fields. Nothing in this class keeps them in
    // agreement, so change them together.
    std::set<TVersaoSSL> SSLVersions{sslvTLSv1_2};
    TVersaoSSL SSLMethod = sslvTLSv1_2;
};
class TSeguranca : public TSecurityConnection {};

// Name and city are checked when set, whereas the key and its kind are plain fields that can
// disagree until the client compares them before an operation.
class TDadosTitularPix {
public:
    QString ChavePix;
    TTipoChavePIX TipoChavePix = tcCPF;
    QString NomeTitularConta() const { return fNome; }
    void SetNomeTitularConta(const QString& v);
    QString CidadeTitularConta() const { return fCidade; }
    void SetCidadeTitularConta(const QString& v);
    int DuracaoMinutos = 0;
    TTipoQrCode TipoQRCode = tqDinamico;

private:
    // Both start empty and change only through their setters, so a non-empty value has passed the
    // length rules.
    QString fNome, fCidade;
};
class TTitularPix : public TDadosTitularPix {};

class TDeveloperSettings {
public:
    QString Client_ID, Client_Secret, Application_key;
};
class TDeveloper : public TDeveloperSettings {};

// Path templates relative to UrlApi, filled in by TTPSP::Montar. The names in braces are
// placeholders for the ids of a request.
class TEndPoint {
public:
    QString PixPut, PixGetCP, CobPut, CobGet, PixGetCD, PixGetCPR, CobPatch, LocPostCLP, LocGetGQL, LocDeleteDTL, LocGetRLP,
        LocGetCLC;
};

// The selected provider and the addresses that follow from it. The constructor fills only the host
// table, so the URLs stay empty until one of the two setters is called, even when the default type
// and environment are wanted.
class TTPSP {
public:
    TTPSP();
    TTipoPSP TipoPsp() const { return fTipo; }
    void SetTipoPsp(TTipoPSP v);
    TTipoAmbiente TipoPspAmbiente() const { return fAmbiente; }
    void SetTipoPspAmbiente(TTipoAmbiente v);
    // Results of Montar rather than inputs: the next call of a setter overwrites whatever is
    // assigned here.
    QString UrlToken, UrlHostCert, UrlApi;
    TEndPoint EndPoints;
    // The providers' published hosts, by name ("sicredi.producao", ...):
    // settings, so a changed host needs no new build.
    QString Host(const QString& nome) const { return fHosts.value(nome); }
    // Changes the table only. URLs already built keep the old host until SetTipoPsp or
    // SetTipoPspAmbiente is called, and the same value may be passed again to trigger that.
    void SetHost(const QString& nome, const QString& url) { fHosts[nome] = url; }

private:
    void Montar();
    TTipoPSP fTipo = pspSicredi;
    TTipoAmbiente fAmbiente = taSandBox;
    // Keyed by provider and environment, with an extra part where token and API hosts differ. Keys
    // are case-sensitive.
    QHash<QString, QString> fHosts;
};
class TPSPVrix : public TTPSP {};

// ---------------------------------------------------------------- requests

// "#0.00" with a point whatever the machine's separator; zero gives "0".
QString VrixValorParaTexto(double v);

// A charge about to be sent. Each value is checked on its own when set; nothing here verifies that
// all of them were given.
class TTPixCobranca {
public:
    double Valor() const { return fValor; }
    void SetValor(double v);
    QString Mensagem() const { return fMensagem; }
    void SetMensagem(const QString& v);
    QString TXID() const { return fTXID; }
    void SetTXID(const QString& v);
    QString ValorToString() const { return fValorTexto; }

private:
    double fValor = 0;
    // The amount text is written together with fValor and is empty, not "0", until SetValor has
    // been called.
    QString fMensagem, fTXID, fValorTexto;
};
class TPixCobranca : public TTPixCobranca {};

class TTToken {
public:
    QString AcessToken, TokenType;
    int Expires_in = 0;
};
class TToken : public TTToken {};

// Describes the payer and also the debtor of a charge, which is read with the same layout.
class TTPagador {
public:
    QString cpf, cnpj, nome, informacao;
    void Ler(const QJsonObject& o);
};

// Has two roles: a refund request, filled through fields and Setvalor and then checked with
// ValidaDaddos, and a received Pix, filled by Ler. Only the first role applies the amount rules.
class TPIXParams {
public:
    QString endToEndId, TXIDDev;
    double valor() const { return fValor; }
    void Setvalor(double v);
    QString horario;
    TTPagador pagador;
    QString infoPagador;
    QString ValorToString() const { return fValorTexto; }
    QString TXID;
    // Every failed rule, one per line (CR between them), in one exception.
    bool ValidaDaddos() const;
    void Ler(const QJsonObject& o);

private:
    double fValor = 0;
    QString fValorTexto;
};
class TPIXSolicitaDevolocao : public TPIXParams {};

// The search period of a received-Pix query, with both ends already formatted for the provider.
// Nothing here checks that the start lies before the end.
class TPix_GetListPixsRecebPeriodo {
public:
    QDateTime Data_Hora_Ini() const { return fIni; }
    void SetData_Hora_Ini(const QDateTime& v);
    QDateTime Data_Hora_Fim() const { return fFim; }
    void SetData_Hora_Fim(const QDateTime& v);
    QString Data_Hora_Ini_ToStr() const { return fIniTexto; }
    QString Data_Hora_Fim_ToStr() const { return fFimTexto; }
    int Index_Pag = 0;
    // Set this before the two dates: their texts are made inside the setters and do not follow a
    // later change.
    TTipoPSP PSP = pspSicredi;

private:
    QString Texto(const QDateTime& v) const;
    QDateTime fIni, fFim;
    QString fIniTexto, fFimTexto;
};
class TPix_ListPixsRecebPeriodo : public TPix_GetListPixsRecebPeriodo {};

// ---------------------------------------------------------------- replies

struct TTCalendario {
    QString criacao;
    int expiracao = 0;
    QString dataDeVencimento;
    int validadeAposVencimento = 0;
    void Ler(const QJsonObject& o);
};
struct TTRecebedor {
    QString cpf, cnpj, nome, logradouro, cidade, UF, CEP;
    void Ler(const QJsonObject& o);
};
struct TTValor {
    // The amount as text exactly as a string reply gives it, so it has to be converted before any
    // calculation.
    QString original;
    int modalidadeAlteracao = 0;
    void Ler(const QJsonObject& o);
};
struct TInformacoesAdicionais {
    QString nome, valor;
    void Ler(const QJsonObject& o);
};
struct TDevolucaoHorario {
    QString Solicitacao, Liquidacao;
    void Ler(const QJsonObject& o);
};
struct TTDevolucao {
    QString Id, RtrId;
    double Valor = 0;
    TDevolucaoHorario Horario;
    QString Status;
    void Ler(const QJsonObject& o);
};
struct TPaginacaoPixs {
    int quantidadeTotalDeItens = 0, quantidadeDePaginas = 0, paginaAtual = 0, itensPorPagina = 0;
    void Ler(const QJsonObject& o);
};
struct TParametrosListaPixs {
    QString fim, inicio;
    TPaginacaoPixs paginacao;
    void Ler(const QJsonObject& o);
};
struct TTLoc {
    QString criacao, location, tipoCob;
    int id = 0;
    void Ler(const QJsonObject& o);
};
// Ler is not virtual. A call through a TTLoc reference would read only the base fields, so use the
// object under its own type.
struct TTLocGet : TTLoc {
    QString txid, imagemQrcode, qrcode;
    void Ler(const QJsonObject& o);
};
// Separate types even where the fields are the same, which gives the events in VrixPix.h a
// distinct reply type for each location operation.
struct TRespLocGet : TTLocGet {};
struct TRespLocPost : TTLoc {};
struct TRespLocDelete : TTLoc {};

// The union of the members that charge replies may carry. Since absent members become empty or
// zero, a reader cannot tell a missing member from one sent empty.
struct TPix_Parametros {
    QString chave, txid, status;
    TTCalendario calendario;
    TTRecebedor recebedor;
    int revisao = 0;
    QString location;
    TTValor valor;
    QString solicitacaoPagador;
    std::vector<TInformacoesAdicionais> info_adicionais;
    QString informacaopagador;
    std::vector<TTDevolucao> devolucao;
    QString data_inicio_criacao, data_final_criacao, textoImagemQRcode;
    // The payments received for the charge; empty when the reply lists none.
    std::vector<TPIXParams> pix;
    TTPagador pagador;
    QString horario;
    TParametrosListaPixs parametros;
    QString endToEndId, infoPagador;
    TTPagador devedor;
    TTLoc loc;
    QString pixCopiaECola;
    void Ler(const QJsonObject& o);
};
struct TRespCobPut : TPix_Parametros {};
struct TRespCobPatch : TPix_Parametros {};
struct TRespCobGet : TPix_Parametros {};

// Carries three kinds of answer: one received Pix, a page of them in pix with its paging data in
// parametros, or the state of a refund in id, rtrId, status and motivo.
struct TPix_Get {
    TTPagador pagador;
    double valor = 0;
    QString endToEndId, infoPagador, txid;
    TParametrosListaPixs parametros;
    std::vector<TPIXParams> pix;
    QString status, motivo, id, rtrId;
    TTPagador devedor;
    void Ler(const QJsonObject& o);
};
struct TRespPixGet : TPix_Get {};

struct TPix_Put {
    TTPagador pagador;
    double valor = 0;
    QString endToEndId, infoPagador, txid, horario, motivo, id, status, rtrId;
    void Ler(const QJsonObject& o);
};
struct TRespPixPut : TPix_Put {};

// Reads a reply body: nullptr for an empty or null body; a body that is not
// a JSON object raises EVrixPix.
QJsonObject VrixObjetoJSON(const QByteArray& corpo, bool* vazio);
// T decides at compile time which Ler runs, so pass the most derived reply type. The caller owns
// the result and must test it for nullptr before use, because an empty body is not reported as an
// error.
template <class T>
std::unique_ptr<T> VrixLerResposta(const QByteArray& corpo)
{
    bool vazio = false;
    const QJsonObject o = VrixObjetoJSON(corpo, &vazio);
    if (vazio)
        return nullptr;
    auto r = std::make_unique<T>();
    r->Ler(o);
    return r;
}

// The local reply of a static charge.
extern const char* const VrixModeloCobrancaEstatica;

// ---------------------------------------------------------------- helpers

QString CodificarDataHoraURL(const QString& s);
// The moment's own clock reading; the local form appends the offset of the
// moment (a local value: the machine's zone at that moment).
QString DataHoraParaISO8601(bool local, bool semMilissegundos, const QDateTime& momento);
QString SomenteNumeros(const QString& s);
QString GerarMD5Hex(const QString& s);
quint16 CalcularCRC16(const QString& s);
QString CompletarComZeros(const QString& s, int tamanho);
QString RemoverAcentos(const QString& s);

// The CPF and CNPJ checks accept formatted or bare numbers. They only judge the text and do not
// return a cleaned form, so the caller still has to remove the punctuation where it is unwanted.
bool CPFValido(const QString& s);
bool CNPJValido(const QString& s);
bool TelefonePixValido(const QString& s);
bool EmailValido(const QString& s);

// These return an empty string for a status without a known text, so a caller needs its own
// wording for that case.
QString ErroHTTPToken(int status);
QString ErroHTTPCobranca(int status);
QString ErroHTTPConsultaCobranca(int status);
QString ErroHTTPConsultaPix(int status);
QString ErroHTTPDevolucao(int status);
