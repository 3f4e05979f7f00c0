#include "sale/ParametrosVenda.h"

#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/IniFile.h"

namespace {

const QString kConfig = QStringLiteral("CONFIG");
const QString kCarteira = QStringLiteral("CARTEIRA");

bool sim(const kv::IniFile& ini, const QString& secao, const char* chave)
{
    return ini.readString(secao, QString::fromLatin1(chave), QStringLiteral("N")) == QLatin1String("S");
}

// A whole number kept as text; anything else gives the default.
int inteiro(const kv::IniFile& ini, const char* chave, const QString& padrao, int seInvalido)
{
    bool ok = false;
    const int v = ini.readString(kConfig, QString::fromLatin1(chave), padrao).trimmed().toInt(&ok);
    return ok ? v : seInvalido;
}

// A decimal number in the station's format (decimal comma, '.' grouping).
double decimal(const kv::IniFile& ini, const char* chave, double padrao)
{
    const QString t = ini.readString(kConfig, QString::fromLatin1(chave));
    if (t.trimmed().isEmpty())
        return padrao;
    return kv::strToFloatBrDef(t, padrao);
}

} // namespace

void TParametrosVenda::CarregarParametros(const QString& arquivoParams)
{
    const kv::IniFile ini(arquivoParams);
    const auto cfg = [&](const char* chave) { return sim(ini, kConfig, chave); };
    const auto texto = [&](const QString& secao, const char* chave, const QString& padrao = {}) {
        return ini.readString(secao, QString::fromLatin1(chave), padrao);
    };

    CupomMania = cfg("CUPOMMANIA");
    MinasLegal = cfg("MINASLEGAL");
    ParaibaLegal = cfg("PARAIBALEGAL");
    NotaDF = cfg("NOTADF");
    NotaDFC = cfg("NOTADFC");
    TipoAtividade = ini.readInteger(kConfig, QStringLiteral("ATIVIDADE"), 1);
    vPerfil = texto(kConfig, "PERFIL");
    IdentCliente = cfg("CLIENTECF");
    NaoImprimeVale = cfg("NAOIMPRIMEVALE");
    NaoImprimeCarteira = cfg("NAOIMPRIMECARTEIRA");
    CaixaFisico = cfg("CAIXAFISICO");
    ValidaEstoque = cfg("VALIDAESTOQUE");
    ValidaEncerrante = cfg("VALIDAENCERRANTE");
    AutoCF = cfg("AUTOCF");
    ViaCartSist = cfg("VIACARTSIST");
    NaoEncerrante = cfg("NAOENCERRANTE");
    NaoEncerranteCF = false;
    NaoAbast = cfg("NAOABASTAUTO");
    Parcelado = cfg("PARCELADO");
    SangriaVEndedor = cfg("SANGRIAVENDEDOR");
    FaltaVenderCF = cfg("FALTAVENDERCF");
    CaixaCego = cfg("CAIXACEGO");
    NaoVerEstoque = cfg("NAOVERESTOQUE");
    SenhaVendedor = cfg("SENHAVENDEDOR");
    FechamentoSimples = cfg("FECHAMENTOSIMPLES");
    Gaveta = cfg("GAVETA");
    AbastecPendente = cfg("ABASTECPENDENTE");
    EncerranteUsuario = cfg("ENCERRANTEUSUARIO");
    ValidaDescontinuidade = cfg("VALIDADESCONTINUIDADE");
    TurnoDia = cfg("TURNODIA");
    FrentistaCupom = cfg("FRENTISTACUPOM");
    FDescontoVale = cfg("DESCONTOVALE");
    ImprimeComanda = cfg("IMPRIMECOMANDA");
    NaoImprimeProdutos = cfg("NAOIMPRIMEPRODUTOSCX");
    PRECODIFCART = cfg("PRECODIFCART");
    VALIDANOTAPEND = cfg("VNFCEPEND");
    PERGUNTAIMP = cfg("PERIMP");
    NAOMIL = cfg("NAOMIL");
    Online = sim(ini, QStringLiteral("MODO"), "ONLINE");
    TEMCARTEIRA = sim(ini, kCarteira, "ATIVO");
    vChaveShipay = texto(kCarteira, "SHICLITOKEN");
    vCaminhoPix = texto(kCarteira, "CERTPIX");
    // The certificate password is kept enciphered like every other secret
    // of the station's files.
    SenhaPixIlegivel = false;
    vSenhaPix.clear();
    const QString senhaCifrada = texto(kCarteira, "SCERTPIX");
    if (!senhaCifrada.isEmpty()) {
        try {
            vSenhaPix = TExec::Crypt(QStringLiteral("D"), senhaCifrada);
        } catch (const EConvertError&) {
            SenhaPixIlegivel = true;
        }
    }
    vTipoCertPix = ini.readInteger(kCarteira, QStringLiteral("CERTTIPO"), 1);
    ENVIAEMAIL = sim(ini, QStringLiteral("EMAIL"), "ATIVO");
    NaoImprimirNaoFiscal = cfg("NAOIMPRIMIRNAOFISCAL");
    FPaginacao = ini.readInteger(kConfig, QStringLiteral("PAGINACAO"), 0);
    RoboNFCE = cfg("ROBONFCE");
    vTipoBarras = texto(kConfig, "TIPOBARRA", QStringLiteral("T"));
    NaoLerEtqBalanca = cfg("NAOLERETQ");
    PosICodigo = ini.readInteger(kConfig, QStringLiteral("POSI_CODIGO"), 0);
    posFCodigo = ini.readInteger(kConfig, QStringLiteral("POSF_CODIGO"), 0);
    PosIPeso = ini.readInteger(kConfig, QStringLiteral("POSI_PESO"), 0);
    PosFPeso = ini.readInteger(kConfig, QStringLiteral("POSF_PESO"), 0);
    DecimalPeso = ini.readInteger(kConfig, QStringLiteral("DECIMAL_PESO"), 0);
    Tempo = texto(kConfig, "TEMPO", QStringLiteral("00:05:00"));
    ViasVale = inteiro(ini, "VIAS", QString(), 1);
    ViasCarteira = inteiro(ini, "VIASCARTEIRA", QStringLiteral("2"), 2);
    ViasCartao = inteiro(ini, "VIASCARTAO", QStringLiteral("2"), 2);
    ViasCupom = inteiro(ini, "VIASCUPOM", QStringLiteral("1"), 1);
    DescontoAuto = decimal(ini, "DESCONTO", 0);
    IntVias = inteiro(ini, "INTVIAS", QStringLiteral("3"), 3) * 1000;
    ValidaValorCupom = decimal(ini, "VALORCUPOM", 0);
    if (!(ValidaValorCupom > 0))
        ValidaValorCupom = 900.0;
    FDeposito = inteiro(ini, "DEPOSITOPDV", QStringLiteral("0"), 0);
    AUTOROBO = false;
}

void TParametrosVenda::CarregarConfigGeral(const QString& arquivoConfigGeral)
{
    const kv::IniFile ini(arquivoConfigGeral);
    NAOFISCAL = ini.readString(QStringLiteral("PDV"), QStringLiteral("NAOFISCAL"), QStringLiteral("N")) == QLatin1String("S");
    DECIMALPOSTO = ini.readString(QStringLiteral("POSTO"), QStringLiteral("DECIMAL"), QStringLiteral("3"));
}
