#pragma once
// The station's behaviour settings the sale screen acts on: params.ini
// (written by the settings screen) and the few ConfigGeral.ini keys the
// sale screen reads. A missing file or key takes the default; a yes/no key is
// on only when its text is exactly "S".
#include <QString>

struct TParametrosVenda {
    // [CONFIG] of params.ini, in the order of the file's settings screen.
    bool CupomMania = false;
    bool MinasLegal = false;
    bool ParaibaLegal = false;
    bool NotaDF = false;
    bool NotaDFC = false;
    int TipoAtividade = 1;
    QString vPerfil;
    bool IdentCliente = false;
    bool NaoImprimeVale = false;
    bool NaoImprimeCarteira = false;
    bool CaixaFisico = false;
    bool ValidaEstoque = false;
    bool ValidaEncerrante = false;
    bool AutoCF = false;
    bool ViaCartSist = false;
    bool NaoEncerrante = false;
    bool NaoEncerranteCF = false;
    bool NaoAbast = false;
    bool Parcelado = false;
    bool SangriaVEndedor = false;
    bool FaltaVenderCF = false;
    bool CaixaCego = false;
    bool NaoVerEstoque = false;
    bool SenhaVendedor = false;
    bool FechamentoSimples = false;
    bool Gaveta = false;
    bool AbastecPendente = false;
    bool EncerranteUsuario = false;
    bool ValidaDescontinuidade = false;
    bool TurnoDia = false;
    bool FrentistaCupom = false;
    bool FDescontoVale = false;
    bool ImprimeComanda = false;
    bool NaoImprimeProdutos = false;
    bool PRECODIFCART = false;
    bool VALIDANOTAPEND = false;
    bool PERGUNTAIMP = false;
    bool NAOMIL = false;
    bool Online = false;          // [MODO] ONLINE
    bool TEMCARTEIRA = false;     // [CARTEIRA] ATIVO
    QString vChaveShipay;         // [CARTEIRA] SHICLITOKEN, stored enciphered
    QString vCaminhoPix;          // [CARTEIRA] CERTPIX
    QString vSenhaPix;            // [CARTEIRA] SCERTPIX, stored enciphered
    int vTipoCertPix = 1;         // [CARTEIRA] CERTTIPO
    bool ENVIAEMAIL = false;      // [EMAIL] ATIVO
    bool NaoImprimirNaoFiscal = false;
    int FPaginacao = 0;
    bool RoboNFCE = false;
    QString vTipoBarras = QStringLiteral("T");
    bool NaoLerEtqBalanca = false;
    int PosICodigo = 0;
    int posFCodigo = 0;
    int PosIPeso = 0;
    int PosFPeso = 0;
    int DecimalPeso = 0;
    QString Tempo = QStringLiteral("00:05:00");
    int ViasVale = 1;
    int ViasCarteira = 2;
    int ViasCartao = 2;
    int ViasCupom = 1;
    double DescontoAuto = 0;
    int IntVias = 3000;           // milliseconds
    double ValidaValorCupom = 900.0;
    int FDeposito = 0;
    // The resend task's busy flag, cleared by every load.
    bool AUTOROBO = false;
    // Set when SCERTPIX holds a text the cipher cannot read (left empty).
    bool SenhaPixIlegivel = false;

    // ConfigGeral.ini: [PDV] NAOFISCAL and [POSTO] DECIMAL.
    bool NAOFISCAL = false;
    QString DECIMALPOSTO = QStringLiteral("3");

    // Reads params.ini; a missing file gives every default.
    void CarregarParametros(const QString& arquivoParams);
    void CarregarConfigGeral(const QString& arquivoConfigGeral);
};
