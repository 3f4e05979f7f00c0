#pragma once
// The binding of the CliSiTef card-payment library and the response record
// of its gateway. The library is a shared object loaded only from the
// configured folder.
#include "tef/KvTEFResp.h"

#include <QByteArray>
#include <QDate>

namespace kv::tef {

// File name of the library inside its folder.
extern const char* const NomeBibliotecaCliSiTef;

class TKvTEFCliSiTefAPI {
public:
    TKvTEFCliSiTefAPI() = default;
    ~TKvTEFCliSiTefAPI();
    TKvTEFCliSiTefAPI(const TKvTEFCliSiTefAPI&) = delete;
    TKvTEFCliSiTefAPI& operator=(const TKvTEFCliSiTefAPI&) = delete;

    bool Inicializada() const { return inicializada_; }
    void setInicializada(bool b);
    QString PathDLL;
    // The full path the library is loaded from.
    QString ArquivoBiblioteca() const;

    int ConfiguraIntSiTefInterativo(const QByteArray& pEnderecoIP, const QByteArray& pCodigoLoja,
                                    const QByteArray& pNumeroTerminal, short ConfiguraResultado,
                                    const QByteArray& pParametrosAdicionais);
    int IniciaFuncaoSiTefInterativo(int Modalidade, const QByteArray& pValor, const QByteArray& pNumeroCuponFiscal,
                                    const QByteArray& pDataFiscal, const QByteArray& pHorario,
                                    const QByteArray& pOperador, const QByteArray& pParamAdic);
    int ContinuaFuncaoSiTefInterativo(short& ProximoComando, int& TipoCampo, short& TamanhoMinimo,
                                      short& TamanhoMaximo, char* pBuffer, int TamMaxBuffer, int ContinuaNavegacao);
    void FinalizaFuncaoSiTefInterativo(short pConfirma, const QByteArray& pCupomFiscal, const QByteArray& pDataFiscal,
                                       const QByteArray& pHoraFiscal, const QByteArray& pParamAdic);
    int DefineMensagemPermanentePinPad(const QByteArray& Mensagem);
    int ObtemQuantidadeTransacoesPendentes(const QDate& Data, const QByteArray& CupomFiscal);
    int EnviaRecebeSiTefDireto(short RedeDestino, short FuncaoSiTef, short OffsetCartao, const QByteArray& DadosTx,
                               QByteArray& DadosRx, short& CodigoResposta, short TempoEsperaRx,
                               const QByteArray& CupomFiscal, bool Confirmar, const QByteArray& Operador);
    int ValidaCampoCodigoEmBarras(const QByteArray& Dados, short& Tipo);
    bool VerificaPresencaPinPad();
    QString ObtemDadoPinPadDiretoEx(int TipoDocumento, const QByteArray& ChaveAcesso, const QByteArray& Identificador);
    QString LeDigitoPinPad(const QByteArray& MensagemDisplay);

    static QString TraduzirErroInicializacao(int Sts);
    static QString TraduzirErroTransacao(int Sts);

    // The C entry points, in binding order.
    using FConfigura = int (*)(const char*, const char*, const char*, short, const char*);
    using FInicia = int (*)(int, const char*, const char*, const char*, const char*, const char*, const char*);
    using FContinua = int (*)(short*, int*, short*, short*, char*, int, int);
    using FFinaliza = void (*)(short, const char*, const char*, const char*, const char*);
    using FMensagemPinPad = int (*)(const char*);
    using FPendentes = int (*)(const char*, const char*);
    using FValidaBarras = int (*)(const char*, short*);
    using FEnviaRecebe = int (*)(short, short, short, const char*, int, char*, int, short*, short, const char*,
                                 const char*, const char*, const char*, short);
    using FPresencaPinPad = int (*)();
    using FDadoPinPad = int (*)(const char*, const char*, const char*, char*);
    using FLeDigito = int (*)(const char*, char*);

private:
    void Ligar();
    void Desligar();
    void* resolver(const char* nome);

    bool inicializada_ = false;
    void* biblioteca_ = nullptr;
    QString caminho_;
    FConfigura xConfiguraIntSiTefInterativoEx = nullptr;
    FInicia xIniciaFuncaoSiTefInterativo = nullptr;
    FContinua xContinuaFuncaoSiTefInterativo = nullptr;
    FFinaliza xFinalizaFuncaoSiTefInterativo = nullptr;
    FMensagemPinPad xEscreveMensagemPermanentePinPad = nullptr;
    FPendentes xObtemQuantidadeTransacoesPendentes = nullptr;
    FValidaBarras xValidaCampoCodigoEmBarras = nullptr;
    FEnviaRecebe xEnviaRecebeSiTefDireto = nullptr;
    FPresencaPinPad xVerificaPresencaPinPad = nullptr;
    FDadoPinPad xObtemDadoPinPadDiretoEx = nullptr;
    FLeDigito xLeDigitoPinPad = nullptr;
};

// Values handed over by a vendor library, stored with the bytes below 32 or
// from 128 up written as "\xHH".
QString CodificarValorBiblioteca(const QByteArray& valor);
QByteArray DecodificarValorBiblioteca(const QString& valor);

// A stored value as text, and a receipt text as its lines (CR LF, lone CR
// and lone LF all end a line).
QString TextoBiblioteca(const TKvInformacao& i);
QStringList LinhasComprovante(const QString& texto);
// The answer lines the TicketCar and D-TEF answers read alike; false for a
// code it does not know.
bool DecodificarCampoComum(TKvTEFResp& r, TKvTEFLinha& l);

class TKvTEFDRespCliSiTef : public TKvTEFDResp {
public:
    void ConteudoToProperty() override;
    void GravaInformacao(int Identificacao, const QByteArray& Informacao);
};

} // namespace kv::tef
