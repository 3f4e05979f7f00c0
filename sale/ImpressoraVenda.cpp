/*
 * Sets up a station's receipt printing from its ConfigGeral.ini, ties the station to its ECF row
 * in the store database, and answers whether the printer can take a print. The constructor gives
 * fixed defaults and hooks the ESC/POS DANFE printer to KvPosPrinter1; ConfigurarImpressora then
 * lays the file's settings over them and activates the device. That call also leaves
 * vTipoImpressao and fModImp behind, from which DanfeNFCe picks the printer. IdentificarEstacao
 * loads the brand into marca_, the text each StatusImpressora check starts from. Both show their
 * text through mostrarTexto.
 */
#include "sale/ImpressoraVenda.h"
#include "core/ArquivosEstacao.h"
#include "core/SerialEstacao.h"

#include "core/PecasEstacao.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "printing/KvEspera.h"
#include "printing/KvRelatorioModelo.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kPDV = QStringLiteral("PDV");

// The comparison is exact, so a lower-case "s" or "1" counts as off, whatever the default is.
bool sim(const kv::IniFile& ini, const char* chave, const char* padrao)
{
    return ini.readString(kPDV, QString::fromLatin1(chave), QString::fromLatin1(padrao)) == QLatin1String("S");
}

// The text-file printer of the station folder.
QString portaTexto(const QString& pasta)
{
    return QDir(pasta).filePath(QStringLiteral("Impressao.txt"));
}

} // namespace

// Assigns each member again, so a second call on a changed file leaves nothing of the earlier
// settings.
void TConfigImpressoraPDV::Ler(const QString& arquivoConfigGeral)
{
    const kv::IniFile ini(arquivoConfigGeral);
    IMPPORTA = ini.readString(kPDV, QStringLiteral("IMPPORTA"), QString());
    IMPMODELO = ini.readInteger(kPDV, QStringLiteral("IMPMODELO"), 0);
    TIPOIMP = ini.readInteger(kPDV, QStringLiteral("TIPOIMP"), 0);
    IMPGENERICA = sim(ini, "IMPGENERICA", "N");
    IMPCORTAP = sim(ini, "IMPCORTAP", "S");
    IMPLOGO = sim(ini, "IMPLOGO", "N");
    // Read as text because the file writes decimals with a comma; text that is not a number falls
    // back to 0.6.
    IMPMARGEM = kv::strToFloatBrDef(ini.readString(kPDV, QStringLiteral("IMPMARGEM"), QStringLiteral("0,6")), 0.6);
    IMPESPLINHA = ini.readInteger(kPDV, QStringLiteral("IMPESPLINHA"), 25);
    IMPESPCUPOM = ini.readInteger(kPDV, QStringLiteral("IMPESPCUPOM"), 5);
    AUTOPOSTO = sim(ini, "AUTOPOSTO", "N");
    NAOFISCAL = sim(ini, "NAOFISCAL", "N");
    ENCABAST = sim(ini, "ENCABAST", "N");
    ATACADO = sim(ini, "ATACADO", "N");
    ENCTOTBRUTO = sim(ini, "ENCTOTBRUTO", "N");
    // Goes through an integer before it becomes text, so the member holds plain digits such as
    // "2".
    DECIMALPOSTO = QString::number(ini.readInteger(QStringLiteral("POSTO"), QStringLiteral("DECIMAL"), 3));
}

// Values set here hold until ConfigurarImpressora runs; it replaces the line spacing and the lines
// between receipts, while the QR code, decimals and masks stay.
TImpressoraVenda::TImpressoraVenda()
{
    KvPosPrinter1.Device().SendBytesInterval = 50;
    KvPosPrinter1.EspacoEntreLinhas = 25;
    KvPosPrinter1.LinhasEntreCupons = 5;
    KvPosPrinter1.ControlePorta = true;
    KvPosPrinter1.VerificarImpressora = true;
    KvPosPrinter1.ConfigQRCode.setTipo(2);
    KvPosPrinter1.ConfigQRCode.setLarguraModulo(4);
    KvPosPrinter1.ConfigQRCode.setErrorLevel(0);

    // KvECF1 prints through a sibling member by pointer, so both must live and move together; this
    // is why the class cannot be copied.
    KvECF1.setPosPrinter(&KvPosPrinter1);
    KvECF1.setTipoDANFE(kv::TdfTipoImpressao::tiNFCe);
    KvECF1.ImprimeNomeFantasia = true;
    KvECF1.CasasDecimais.setqCom(3);
    KvECF1.CasasDecimais.setvUnCom(3);
    KvECF1.CasasDecimais.MaskqCom = QStringLiteral(",0.000");
    KvECF1.CasasDecimais.MaskvUnCom = QStringLiteral(",0.000");
    KvECF1.CasasDecimais.MaskAliquota = QStringLiteral(",0.00");
    KvECF1.Sistema = QStringLiteral("Korvi PDV");
    KvECF1.Site = QStringLiteral("www.korvipdv.com.br");
    // The template printers take their decimals and system texts from KvECF1, so this loop has to
    // stay after the lines that fill it.
    for (TKvNFeDANFCEFR* d : {&KvNFCE, &KvNFCEGeneric}) {
        d->setTipoDANFE(kv::TdfTipoImpressao::tiNFCe);
        d->ImprimeNomeFantasia = true;
        d->CasasDecimais = KvECF1.CasasDecimais;
        d->Sistema = KvECF1.Sistema;
        d->Site = KvECF1.Site;
        d->MostraPreview = false;
        d->MostraStatus = false;
    }
}

// A failed file does not stop the loop: the remaining templates are still tried, and the result is
// false if one of them failed.
bool TImpressoraVenda::CopiarModelosDanfe(const QString& pastaDanfe)
{
    static const char* const modelos[] = {"DANFeNFCe5_00.fr3", "DANFeNFCe[Reduzida].fr3", "EventosNFCe.fr3",
                                          "INUTILIZACAONFCE.fr3"};
    if (!QDir().mkpath(pastaDanfe))
        return false;
    bool ok = true;
    for (const char* m : modelos) {
        const QString destino = QDir(pastaDanfe).filePath(QString::fromLatin1(m));
        // A template the store changed stays as it is.
        if (QFileInfo::exists(destino))
            continue;
        const QString texto = KvModeloInterno(QStringLiteral("danfe/") + QString::fromLatin1(m));
        QFile f(destino);
        // An empty built-in text is tested before the open, so no empty file is created that the
        // existence check would take for a finished template next time.
        if (texto.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(texto.toUtf8()) < 0)
            ok = false;
    }
    return ok;
}

TKvPosPaginaCodigo TImpressoraVenda::PaginaCodigo(int posicao)
{
    // The range is tested before the cast, so 7 or -1 becomes pcNone and not an enum value without
    // a name.
    return posicao >= int(pcNone) && posicao <= int(pc1252) ? TKvPosPaginaCodigo(posicao) : pcNone;
}

int TImpressoraVenda::LerPaginacao(const QString& arquivoParams)
{
    const kv::config::TArquivoEstacao ini(kv::config::Arquivo::Params, QFileInfo(arquivoParams).absolutePath(),
                              QFileInfo(arquivoParams).fileName());
    return ini.Inteiro(QStringLiteral("CONFIG"), QStringLiteral("PAGINACAO"));
}

// Runs in a fixed order: read the file, switch the device off, set port and spacing, prepare the
// DANFE printer, then choose the model and activate. It may be called again while the station
// runs.
void TImpressoraVenda::ConfigurarImpressora(const QString& pasta, int paginacao, const QString& caminhoLogoEmp)
{
    Config.Ler(QDir(pasta).filePath(QStringLiteral("ConfigGeral.ini")));
    const TConfigImpressoraPDV& c = Config;
    vTipoImpressao = c.TIPOIMP;

    // Read again while the station runs: the port only changes with the device off.
    KvPosPrinter1.Desativar();
    KvPosPrinter1.setPorta(c.IMPPORTA);
    KvPosPrinter1.PaginaDeCodigo = PaginaCodigo(paginacao);
    // The printer's field is one byte; without the clamp 300 would wrap to 44, with it the result
    // is 255.
    KvPosPrinter1.EspacoEntreLinhas = uint8_t(std::clamp(c.IMPESPLINHA, 0, 255));
    KvPosPrinter1.LinhasEntreCupons = c.IMPESPCUPOM;

    // A configured logo whose file is absent is skipped, so the DANFE printer is not given a path
    // that leads nowhere.
    const bool logo = c.IMPLOGO && !caminhoLogoEmp.isEmpty() && QFileInfo::exists(caminhoLogoEmp);
    // The model the settings ask for; -1 keeps the current one.
    int modelo = c.IMPMODELO >= 0 && c.IMPMODELO <= 12 ? c.IMPMODELO : -1;
    // With TIPOIMP 2 the DANFE goes out as ESC/POS, so no template is needed and IMPGENERICA has
    // no effect here.
    if (c.TIPOIMP == 2) {
        if (logo)
            KvECF1.Logo = caminhoLogoEmp;
    } else {
        TKvNFeDANFCEFR& d = c.IMPGENERICA ? KvNFCEGeneric : KvNFCE;
        if (c.IMPGENERICA) {
            // The generic choice overrides IMPMODELO: with IMPMODELO 0 and IMPGENERICA "S" the
            // device is set up as Epson and not as the text file.
            modelo = int(ppEscPosEpson);
            d.Impressora = QStringLiteral("1");
            fModImp = QStringLiteral("GENERICA");
        }
        d.MargemEsquerda = c.IMPMARGEM;
        if (logo)
            d.Logo = caminhoLogoEmp;
        const QDir danfe(QDir(pasta).filePath(QStringLiteral("danfe")));
        // Only TIPOIMP 0 takes the full layout; values such as 1 or 3 take the reduced one.
        d.setFastFile(danfe.filePath(c.TIPOIMP == 0 ? QStringLiteral("DANFeNFCe5_00.fr3")
                                                    : QStringLiteral("DANFeNFCe[Reduzida].fr3")));
        d.setFastFileEvento(danfe.filePath(QStringLiteral("EventosNFCe.fr3")));
        d.setFastFileInutilizacao(danfe.filePath(QStringLiteral("INUTILIZACAONFCE.fr3")));
        // A failed copy only warns; the set-up goes on and the receipt printer is still activated.
        if (!CopiarModelosDanfe(danfe.path()))
            TExec::ShowMess(QStringLiteral("Não foi possível gravar os modelos do DANFE em ") + danfe.path(),
                            QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
    }

    try {
        // Model 0 replaces the IMPPORTA set above with the text file. With -1, for example from
        // IMPMODELO 15, no branch runs and the device is activated with the model it already had.
        if (modelo == 0) {
            KvPosPrinter1.setModelo(ppTexto);
            KvPosPrinter1.setPorta(portaTexto(pasta));
        } else if (modelo == 12) {
            // The external command set is never attached on a station.
            KvPosPrinter1.setModelo(ppExterno);
        } else if (modelo > 0) {
            KvPosPrinter1.setModelo(TKvPosPrinterModelo(modelo));
        }
        KvPosPrinter1.Ativar();
    } catch (const std::exception& e) {
        TExec::ShowMess(QStringLiteral("Erro ao ativar impressora: ") + QString::fromUtf8(e.what()) +
                            QStringLiteral(" será ativada a impressora como texto"),
                        QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessAviso);
        // The failed attempt may have left the device partly set, so it is switched off before
        // model and port change. This second activation stands outside the try, so its exception
        // reaches the caller.
        KvPosPrinter1.Desativar();
        KvPosPrinter1.setModelo(ppTexto);
        KvPosPrinter1.setPorta(portaTexto(pasta));
        KvPosPrinter1.Ativar();
    }
}

void TImpressoraVenda::IdentificarEstacao(const TPecasEstacao& pecas)
{
    IdentificarEstacao(*pecas.loja, *pecas.servicos, *pecas.valores, *pecas.ecf);
}

void TImpressoraVenda::IdentificarEstacao(kv::db::Connection& c, TServicosLoja& servicos, TValoresEstacao& valores,
                                          kv::DataSet& ecf)
{
    const QString pasta = valores.vCaminho.isEmpty() ? kv::stationFolder() : valores.vCaminho;
    const QString serial = kv::estacao::SerialDaEstacao(c, pasta);
    // An empty answer leaves the serial already in valores untouched; if that is empty too,
    // registration and the ECF query are skipped and marca_ keeps its value.
    if (!serial.isEmpty())
        valores.FSerie = serial;

    if (!valores.FSerie.isEmpty()) {
        servicos.AtualizaDataHora();
        // Registration comes before the query so that a station on its first start already finds
        // its row. The date is refreshed just before because it is passed along at midnight.
        kv::estacao::RegistrarSerial(c, valores.FSerie, kv::estacao::IdentidadeEstacao(pasta),
                                     QDateTime(servicos.DataHoje(), QTime()));
        ecf.open(c, QStringLiteral("select * from ECF where SERIAL = :serial"), {{QStringLiteral("serial"), valores.FSerie}});
        marca_ = ecf.isEmpty() ? QString() : ecf.value(0, QStringLiteral("MARCA")).toString();
    }
    mostrarTexto(marca_);

    QDate hoje;
    // The store's date is asked for at most twice; if it is still invalid, the station's own clock
    // supplies the fiscal date.
    for (int tentativa = 0; tentativa < 2 && !hoje.isValid(); ++tentativa) {
        servicos.AtualizaDataHora();
        hoje = servicos.DataHoje();
    }
    valores.vDataECF = hoje.isValid() ? hoje : kv::clock().now().date();
}

void TImpressoraVenda::mostrarTexto(const QString& t)
{
    // The text is stored before the callback runs, so a listener that reads TextoECF sees the new
    // value; without a listener only the member changes.
    TextoECF = t;
    if (OnTextoECF)
        OnTextoECF(t);
}

bool TImpressoraVenda::StatusImpressora()
{
    // Going back to the brand first clears the message of an earlier check, so a recovered printer
    // does not keep showing "Impressora Sem papel".
    mostrarTexto(marca_);
    TKvPosPrinterStatus st;
    try {
        TKvPosPrinter* p = KvECF1.PosPrinter();
        // Thrown inside the try so that a missing printer ends like a failed read: the message is
        // shown and the result is false.
        if (!p)
            throw EPosPrinterException(QStringLiteral("Impressora não configurada"));
        st = p->LerStatusImpressora(1);
    } catch (const std::exception& e) {
        mostrarTexto(QString::fromUtf8(e.what()));
        return false;
    }
    // A printer may report several states at once (out of paper and
    // off-line): any state that stops a print makes it not ready, and the
    // first of them in this order names it.
    struct Estado {
        TKvPosTipoStatus s;
        const char* texto; // nullptr: the brand text stays
        bool pronta;
    };
    // Order decides the text: off-line together with out of paper shows "Impressora Off-line" and
    // returns false, while an open drawer alone shows "Gaveta Aberta" and returns true. A new
    // blocking state belongs above the two ready ones.
    static const Estado estados[] = {
        {stErro, nullptr, false},
        {stTampaAberta, "Tampa Aberta!", false},
        {stOffLine, "Impressora Off-line", false},
        {stSemPapel, "Impressora Sem papel", false},
        {stImprimindo, "Imprimindo", false},
        {stApenasEscrita, "Não Serial!", true},
        {stGavetaAberta, "Gaveta Aberta", true},
    };
    // Blocking states come first; of the others the first names the state.
    bool nomeado = false;
    for (const Estado& e : estados) {
        if (!st.contains(e.s))
            continue;
        if (e.texto && !nomeado) {
            mostrarTexto(QString::fromUtf8(e.texto));
            nomeado = true;
        }
        if (!e.pronta)
            return false;
    }
    return true;
}

// Closes the port, waits, and opens it again with the model and port already set; the settings
// file is not read, and an activation error goes to the caller.
void TImpressoraVenda::ReconectaImpressora()
{
    KvPosPrinter1.Desativar();
    kvprint::pausa(200);
    KvPosPrinter1.Ativar();
}

TKvNFeDANFCEClass& TImpressoraVenda::DanfeNFCe()
{
    // Tested before the generic name, so TIPOIMP 2 wins even when fModImp says "GENERICA". Before
    // any set-up both tests fail and KvNFCE is returned.
    if (vTipoImpressao == 2)
        return KvECF1;
    if (fModImp.toUpper() == QLatin1String("GENERICA"))
        return KvNFCEGeneric;
    return KvNFCE;
}
