/*
 * Loads the sale's settings from two station files into the members of TParametrosVenda.
 * CarregarParametros reads params.ini through TArquivoEstacao, which also supplies the secrets,
 * and CarregarConfigGeral reads two values from ConfigGeral.ini. They fill different members, so
 * neither depends on the other having run. Values are assigned afresh on each load, which makes a
 * reload replace the earlier ones.
 */
#include "sale/ParametrosVenda.h"

#include "core/ArquivosEstacao.h"
#include "platform/IniFile.h"

#include <QFileInfo>

namespace {

using kv::config::TArquivoEstacao;
const QString kConfig = QStringLiteral("CONFIG");
const QString kCarteira = QStringLiteral("CARTEIRA");

bool sim(const TArquivoEstacao& ini, const QString& secao, const char* chave)
{
    return ini.Ligado(secao, QString::fromLatin1(chave));
}

// A whole number kept as text; anything else gives the default.
int inteiro(const TArquivoEstacao& ini, const char* chave, const QString& padrao, int seInvalido)
{
    // There are two fallbacks: padrao stands in for a missing key, seInvalido for text that is not
    // a whole number. VIASCARTAO "abc" gives 2, and blanks around a number are accepted.
    bool ok = false;
    const int v = ini.Texto(kConfig, QString::fromLatin1(chave), padrao).trimmed().toInt(&ok);
    return ok ? v : seInvalido;
}

// A decimal number in the station's format (decimal comma, '.' grouping).
double decimal(const TArquivoEstacao& ini, const char* chave)
{
    return ini.Decimal(kConfig, QString::fromLatin1(chave));
}

} // namespace

void TParametrosVenda::CarregarParametros(const QString& arquivoParams)
{
    // TArquivoEstacao wants folder and file name apart, so the path is split, with a relative
    // folder made absolute first.
    const TArquivoEstacao ini(kv::config::Arquivo::Params, QFileInfo(arquivoParams).absolutePath(),
                              QFileInfo(arquivoParams).fileName());
    const auto cfg = [&](const char* chave) { return sim(ini, kConfig, chave); };
    const auto texto = [&](const QString& secao, const char* chave, const QString& padrao = {}) {
        return ini.Texto(secao, QString::fromLatin1(chave), padrao);
    };

    CupomMania = cfg("CUPOMMANIA");
    MinasLegal = cfg("MINASLEGAL");
    ParaibaLegal = cfg("PARAIBALEGAL");
    NotaDF = cfg("NOTADF");
    NotaDFC = cfg("NOTADFC");
    TipoAtividade = ini.Inteiro(kConfig, QStringLiteral("ATIVIDADE"));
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
    // Not read from the file: each load switches it off again, whatever it was set to while the
    // station ran.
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
    // The wallet token and the certificate password are kept enciphered
    // like every other secret of the station's files.
    vChaveShipay = ini.Segredo(kCarteira, QStringLiteral("SHICLITOKEN"));
    vCaminhoPix = texto(kCarteira, "CERTPIX");
    // The extra argument lets Segredo report back through SenhaPixIlegivel beside the password it
    // returns, so look at both after a load.
    vSenhaPix = ini.Segredo(kCarteira, QStringLiteral("SCERTPIX"), &SenhaPixIlegivel);
    vTipoCertPix = ini.Inteiro(kCarteira, QStringLiteral("CERTTIPO"));
    ENVIAEMAIL = sim(ini, QStringLiteral("EMAIL"), "ATIVO");
    NaoImprimirNaoFiscal = cfg("NAOIMPRIMIRNAOFISCAL");
    FPaginacao = ini.Inteiro(kConfig, QStringLiteral("PAGINACAO"));
    RoboNFCE = cfg("ROBONFCE");
    // A missing key gives "T"; the value is kept as text and not checked here.
    vTipoBarras = texto(kConfig, "TIPOBARRA", QStringLiteral("T"));
    NaoLerEtqBalanca = cfg("NAOLERETQ");
    PosICodigo = ini.Inteiro(kConfig, QStringLiteral("POSI_CODIGO"));
    posFCodigo = ini.Inteiro(kConfig, QStringLiteral("POSF_CODIGO"));
    PosIPeso = ini.Inteiro(kConfig, QStringLiteral("POSI_PESO"));
    PosFPeso = ini.Inteiro(kConfig, QStringLiteral("POSF_PESO"));
    DecimalPeso = ini.Inteiro(kConfig, QStringLiteral("DECIMAL_PESO"));
    // Kept as text, so whoever uses it has to parse it; a missing key gives "00:05:00".
    Tempo = texto(kConfig, "TEMPO", QStringLiteral("00:05:00"));
    // The default text is empty, which is no number, so a missing VIAS key reaches the last
    // argument and gives 1 copy.
    ViasVale = inteiro(ini, "VIAS", QString(), 1);
    ViasCarteira = inteiro(ini, "VIASCARTEIRA", QStringLiteral("2"), 2);
    ViasCartao = inteiro(ini, "VIASCARTAO", QStringLiteral("2"), 2);
    ViasCupom = inteiro(ini, "VIASCUPOM", QStringLiteral("1"), 1);
    DescontoAuto = decimal(ini, "DESCONTO");
    // The file's number is multiplied by 1000: "3" becomes 3000, and a missing or unreadable key
    // gives 3000 as well.
    IntVias = inteiro(ini, "INTVIAS", QStringLiteral("3"), 3) * 1000;
    ValidaValorCupom = decimal(ini, "VALORCUPOM");
    // Written as a negated test so that zero, a negative number and NaN all end at 900; a plain
    // "<= 0" would let NaN through.
    if (!(ValidaValorCupom > 0))
        ValidaValorCupom = 900.0;
    FDeposito = inteiro(ini, "DEPOSITOPDV", QStringLiteral("0"), 0);
    // Like NaoEncerranteCF, a running state that a load resets and no key sets.
    AUTOROBO = false;
}

void TParametrosVenda::CarregarConfigGeral(const QString& arquivoConfigGeral)
{
    const kv::IniFile ini(arquivoConfigGeral);
    // Only an exact "S" switches it on; a missing key reads as "N".
    NAOFISCAL = ini.readString(QStringLiteral("PDV"), QStringLiteral("NAOFISCAL"), QStringLiteral("N")) == QLatin1String("S");
    // Stays the text found in the file, without a check that it is a number, whereas
    // TConfigImpressoraPDV reads the same key as an integer first.
    DECIMALPOSTO = ini.readString(QStringLiteral("POSTO"), QStringLiteral("DECIMAL"), QStringLiteral("3"));
}
